// Control entries for the managed collections, lists, arrays and array lists.
using System;
using System.Collections;
using System.Collections.Generic;
using System.Runtime.InteropServices;
using Zelmio.Tolmar.Interop;

namespace Zelmio.Standin
{
    public static unsafe partial class Control
    {
        // A new collection of the kind (0 collection, 1 read-only collection
        // base, 2 list, 3 collection base, 4 array, 5 array list) holding the
        // items of a Python list, read as managed code reads a list argument;
        // where objects[i] is not 0 the element is instead the object behind
        // that handle. Its handle; 0 for an unknown kind or object, or with a
        // Python error pending.
        [UnmanagedCallersOnly]
        public static ulong NewList(int kind, byte* typeName, IntPtr values, ulong* objects)
        {
            try
            {
                PyStaticCallbacks* table = ListValues.Table;
                int count = table->Collections->ListLengthInt32(values);
                if (count < 0) return 0;
                var read = new List<object>(count);
                for (int i = 0; i < count; i++)
                {
                    if (objects != null && objects[i] != 0)
                    {
                        object found = Handles.Get(objects[i]);
                        if (found == null) return 0;
                        read.Add(found);
                        continue;
                    }
                    VariantArg item = default;
                    if (table->ListItems->ListGetItem(values, i, &item) != ItemStatus.Ok) return 0;
                    read.Add(ListValues.Read(&item));
                }
                return Handles.New(ListValues.New(kind, Text.Utf8(typeName), read));
            }
            catch (Exception e) { ListEntries.Fail(e); return 0; }
        }

        // A new Python list of the collection's elements (built through the
        // module's builders), or null with a Python error pending.
        [UnmanagedCallersOnly]
        public static IntPtr ListValuesOf(ulong handle)
        {
            IntPtr list = IntPtr.Zero;
            try
            {
                IList items = ListValues.ItemsOf(Handles.Get(handle)) ?? throw new NullReferenceException();
                PyStaticCallbacks* table = ListValues.Table;
                IntPtr* slots = table->Collections->NewListInt32(items.Count, &list);
                if (list == IntPtr.Zero) return IntPtr.Zero;
                for (int i = 0; i < items.Count; i++)
                    table->ListItems->StoreListItem(slots, i, ListValues.Build(items[i]));
                return list;
            }
            catch (Exception e)
            {
                Module.DecRef(list);
                ListEntries.Fail(e);
                return IntPtr.Zero;
            }
        }

        // A new object of the named collection class holding count elements:
        // the objects behind objects[i] (0 for null), or numbers[i] in a
        // collection of numbers. Its handle; 0 for a class that is no typed
        // collection or an unknown handle.
        [UnmanagedCallersOnly]
        public static ulong NewCollection(byte* typeName, ulong* objects, double* numbers, int count)
        {
            try
            {
                Type type = Handles.FindType(Text.Utf8(typeName));
                if (type == null || !typeof(ITypedList).IsAssignableFrom(type)) return 0;
                var collection = (ITypedList)Activator.CreateInstance(type);
                bool ofNumbers = type.BaseType == typeof(ModelList<double>);
                for (int i = 0; i < count; i++)
                {
                    if (ofNumbers) { collection.Items.Add(numbers[i]); continue; }
                    object found = objects[i] == 0 ? null : Handles.Get(objects[i]);
                    if (objects[i] != 0 && found == null) return 0;
                    collection.Items.Add(found);
                }
                return Handles.New(collection);
            }
            catch (Exception e) { ListEntries.Fail(e); return 0; }
        }

        // accept 1: the bulk entries do the work; 0: they hand it back with declineResult.
        [UnmanagedCallersOnly]
        public static void ListSetBulk(int accept, int declineResult)
        {
            ListValues.BulkDeclineResult = declineResult;
            ListValues.BulkAccept = accept != 0;
        }

        // SqLength then reports the number of elements plus bias. 1, or 0 for no collection.
        [UnmanagedCallersOnly]
        public static int ListSetLengthBias(ulong handle, int bias)
        {
            object obj = Handles.Get(handle);
            if (ListValues.ItemsOf(obj) == null) return 0;
            ListValues.SetLengthBias(obj, bias);
            return 1;
        }

        // The room EnsureCapacity reserved (0 when never called); -1 for no collection.
        [UnmanagedCallersOnly]
        public static long ListCapacity(ulong handle)
        {
            object obj = Handles.Get(handle);
            return ListValues.ItemsOf(obj) == null ? -1 : ListValues.Reserved(obj);
        }
    }
}
