// What the interop assembly does with the module's PyGenericCallbacks: a
// Python list or sequence passed for an E[] parameter is read item by item
// through the element's fetcher, into the managed array the library gets.
using System;
using System.Collections.Generic;
using Zelmio.Tolmar.Interop;

namespace Zelmio.Tolmar.Generic
{
    // Positions, the element positions of the table, is generated from the element data.
    public static unsafe partial class Fetchers
    {
        public const string Cls = "Zelmio.Tolmar.Generic.PyGenericCallbacks";

        // The fetcher in slot k of the handed-over table.
        static IntPtr Fetcher(int slot)
        {
            IntPtr table = Module.Stored(Callback.PyGeneric);
            if (table == IntPtr.Zero) throw new InvalidOperationException("no PyGenericCallbacks handed over");
            if (slot < 0 || slot >= 2 * Positions) throw new ArgumentOutOfRangeException(nameof(slot));
            IntPtr block = ((IntPtr*)table)[slot];
            return *(IntPtr*)block;
        }

        // One call of slot k: a list-item fetcher below Positions, a
        // sequence-item fetcher from there on (keep receives its reference).
        public static int Fetch(int slot, IntPtr container, int index, void* native, IntPtr* keep)
        {
            IntPtr fetcher = Fetcher(slot);
            if (slot < Positions)
                return ((delegate* unmanaged<IntPtr, int, void*, int>)fetcher)(container, index, native);
            return ((delegate* unmanaged<IntPtr, int, IntPtr*, void*, int>)fetcher)(container, index, keep, native);
        }

        // Every item of a list (or another sequence) argument, as managed code
        // reads it into E[]; the read is logged as Items(slot, item, ...).
        // PythonErrorPending when a length or an item could not be read.
        public static object[] Read(ElementType element, IntPtr container, bool list)
        {
            if (element.Position < 0) throw new NotSupportedException("no fetcher reads " + element.Name + " items");
            PyStaticCallbacks* table = Module.Static;
            if (table == null) throw new InvalidOperationException("no PyStaticCallbacks handed over");
            int count = list ? table->Collections->ListLengthInt32(container)
                             : table->Collections->SequenceLengthInt32(container);
            if (count < 0) throw new PythonErrorPending();
            int slot = list ? element.Position : Positions + element.Position;
            var values = new object[count];
            bool logging = Calls.Logging;  // describing every item costs more than fetching it
            var logged = new List<string> { Arg.Int(slot) };
            var kept = new List<IntPtr>();
            byte* native = stackalloc byte[ElementType.NativeSize];
            try
            {
                for (int i = 0; i < count; i++)
                {
                    new Span<byte>(native, ElementType.NativeSize).Clear();
                    IntPtr keep = IntPtr.Zero;
                    int status = Fetch(slot, container, i, native, &keep);
                    if (status != ItemStatus.Ok)
                    {
                        logged.Add("status:" + Arg.Int(status));
                        throw new PythonErrorPending();
                    }
                    if (keep != IntPtr.Zero) kept.Add(keep);
                    if (logging) logged.Add(element.DescribeNative(native));
                    values[i] = element.FromNative(native);
                }
            }
            finally
            {
                if (logging) Calls.Log(Cls, "Items", logged.ToArray());
                // The references kept a String's characters alive while they were read.
                foreach (IntPtr keep in kept) Module.DecRef(keep);
            }
            return values;
        }

        // The items of every list or sequence argument of a member, read before
        // the member does its work.
        public static void ReadArguments(Member m, ReadOnlySpan<Raw> args)
        {
            if (m.Arrays == null) return;
            for (int i = 0; i < args.Length && i < m.Arrays.Length; i++)
            {
                if (m.Arrays[i] == null) continue;
                var arg = (HandleArg*)args[i].Ptr;
                if (arg == null || (arg->Kind != HandleArgKind.PythonObject && arg->Kind != HandleArgKind.PythonSequence)) continue;
                Read(m.Arrays[i], arg->Object, arg->Kind == HandleArgKind.PythonObject);
            }
        }
    }
}
