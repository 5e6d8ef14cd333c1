// Control entries for the typed arrays and item fetchers: managed E[] arrays
// made from Python lists (read through the module's fetchers, as an E[]
// argument is), and single fetcher calls.
using System;
using System.Runtime.InteropServices;
using Zelmio.Tolmar.Generic;
using Zelmio.Tolmar.Interop;

namespace Zelmio.Standin
{
    public static unsafe partial class Control
    {
        static ElementType ElementNamed(string name) =>
            typeof(Elements).GetField(name, System.Reflection.BindingFlags.Public | System.Reflection.BindingFlags.Static)?.GetValue(null) as ElementType
            ?? throw new ArgumentException("no element type " + name);

        // The elements of a Python list: through the element's list-item
        // fetcher, or for Int64 (which has none) as managed code reads an integer.
        static object[] ElementsOf(ElementType element, IntPtr values)
        {
            if (element.Position >= 0) return Fetchers.Read(element, values, list: true);
            PyStaticCallbacks* table = ListValues.Table;
            int count = table->Collections->ListLengthInt32(values);
            if (count < 0) throw new PythonErrorPending();
            var read = new object[count];
            for (int i = 0; i < count; i++)
            {
                VariantArg item = default;
                if (table->ListItems->ListGetItem(values, i, &item) != ItemStatus.Ok) throw new PythonErrorPending();
                read[i] = Convert.ToInt64(ListValues.Read(&item));
            }
            return read;
        }

        // A new E[] holding the list's elements; its handle, or 0 with a Python error.
        [UnmanagedCallersOnly]
        public static ulong GenericArray(byte* elementName, IntPtr values)
        {
            try
            {
                ElementType element = ElementNamed(Text.Utf8(elementName));
                object[] read = ElementsOf(element, values);
                Array array = Array.CreateInstance(element.Type, read.Length);
                for (int i = 0; i < read.Length; i++) array.SetValue(read[i], i);
                return Handles.New(array);
            }
            catch (Exception e) { ListEntries.Fail(e); return 0; }
        }

        // One call of fetcher slot k; the 16 bytes it wrote go to output, the
        // sequence form's reference to *keep. Its status (also StaticLastStatus).
        [UnmanagedCallersOnly]
        public static int GenericFetch(int slot, IntPtr container, int index, ulong* output, IntPtr* keep)
        {
            try
            {
                ulong* native = stackalloc ulong[2];
                native[0] = native[1] = 0xAAAAAAAAAAAAAAAAUL;
                int status = Fetchers.Fetch(slot, container, index, native, keep);
                output[0] = native[0];
                output[1] = native[1];
                StaticDrivers.LastStatus = status;
                return status;
            }
            catch (Exception e) { Module.Raise(e); return -100; }
        }
    }
}
