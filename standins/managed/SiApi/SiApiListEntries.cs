// The entries of Zelmio.Tolmar.Interop.SiApiCntCollection,
// SiApiReadOnlyCollectionBase, SiApiCntList, SiApiCollectionBase, SiApiArray
// and SiApiArrayList (shapes in interop/list_entry_shapes.h).
//
// Positions and ranges follow Python's list rules (a negative index of
// Insert, Pop and IndexBy counts from the end), so the wrappers can be checked
// against Python lists. The bulk entries (SqInplaceConcat, MpSetItems) take a
// source that is one of these collections; ListValues.BulkAccept makes them
// decline, so the module's element-by-element road can be driven as well.
// How an element crosses is the entries' ElementCodec: values of the
// untyped classes, handles or doubles of the typed lists (SiApiTypedLists.cs).
using System;
using System.Collections;
using System.Collections.Generic;
using System.Runtime.InteropServices;

namespace Zelmio.Tolmar.Interop
{
    // One class's view of the shared entries: the class name for the log and
    // scripts, and what an object must be for the class to serve it (also
    // what btp_TypeOf names).
    public sealed unsafe class ListEntries
    {
        public readonly string Cls;
        readonly Type role;
        readonly int kind;
        // MpRemoveItems takes a contiguous slice (step -1) from its lowest index, as the array list's does.
        readonly bool fromLowest;
        readonly ElementCodec codec;

        public ListEntries(string cls, Type role, int kind, bool fromLowest = false, ElementCodec codec = null)
        {
            Cls = cls;
            this.role = role;
            this.kind = kind;
            this.fromLowest = fromLowest;
            this.codec = codec ?? VariantCodec.Instance;
        }

        public static readonly ListEntries Collection = new ListEntries(
            "Zelmio.Tolmar.Interop.SiApiCntCollection", typeof(ICollection), ListValues.KindCollection);
        public static readonly ListEntries ReadOnlyBase = new ListEntries(
            "Zelmio.Tolmar.Interop.SiApiReadOnlyCollectionBase", typeof(ReadOnlyCollectionBase), ListValues.KindReadOnlyBase);
        public static readonly ListEntries List = new ListEntries(
            "Zelmio.Tolmar.Interop.SiApiCntList", typeof(IList), ListValues.KindList);
        public static readonly ListEntries CollectionBase = new ListEntries(
            "Zelmio.Tolmar.Interop.SiApiCollectionBase", typeof(System.Collections.CollectionBase), ListValues.KindCollectionBase);
        public static readonly ListEntries Array = new ListEntries(
            "Zelmio.Tolmar.Interop.SiApiArray", typeof(System.Array), ListValues.KindArray);
        public static readonly ListEntries ArrayList = new ListEntries(
            "Zelmio.Tolmar.Interop.SiApiArrayList", typeof(System.Collections.ArrayList), ListValues.KindArrayList,
            fromLowest: true);

        public static void Fail(Exception e) => SiApiCasts.Fail(e);

        static ArgumentOutOfRangeException OutOfRange() => new ArgumentOutOfRangeException(null,
            "Index was out of range. Must be non-negative and less than the size of the collection.");

        // The object behind the handle, when this class serves it.
        object Served(ulong handle)
        {
            object obj = Handles.Get(handle) ?? throw new NullReferenceException();
            if (!role.IsInstanceOfType(obj))
                throw new InvalidCastException("The object does not implement " + Cls + ".");
            return obj;
        }

        IList Items(ulong handle) =>
            ListValues.ItemsOf(Served(handle)) ?? throw new InvalidCastException("The object does not implement " + Cls + ".");

        // The elements for a change of size.
        IList Growable(ulong handle)
        {
            IList items = Items(handle);
            if (items.IsFixedSize) throw new NotSupportedException("Collection was of a fixed size.");
            return items;
        }

        static bool InRange(IList items, long index) => index >= 0 && index < items.Count;

        // A Python-style position: negative counts from the end, then clamped to [0, n].
        static long ClampPosition(long position, long n)
        {
            if (position < 0) position = Math.Max(position + n, 0);
            return Math.Min(position, n);
        }

        // A snapshot of the elements of another of these collections, or null.
        static object[] SourceValues(ObjectRef* source)
        {
            if (source == null || source->Handle == 0) return null;
            object obj = Handles.Get(source->Handle);
            if (obj == null) return null;
            IList items = ListValues.ItemsOf(obj);
            if (items != null)
            {
                var copy = new object[items.Count];
                items.CopyTo(copy, 0);
                return copy;
            }
            if (obj is ICollection collection)
            {
                var copy = new List<object>(collection.Count);
                foreach (object v in collection) copy.Add(v);
                return copy.ToArray();
            }
            return null;
        }

        // ---- length and membership -------------------------------------------------------

        public int SqLength(ulong handle)
        {
            try
            {
                if (Calls.Logging) Calls.Log(Cls, "SqLength", Arg.Handle(handle));
                if (Calls.Scripted(Cls, "SqLength", out long v)) return (int)v;
                object obj = Served(handle);
                int count = obj is ICollection c ? c.Count : Items(handle).Count;
                return count + ListValues.LengthBias(obj);
            }
            catch (Exception e) { Fail(e); return -1; }
        }

        IEnumerable Elements(ulong handle)
        {
            object obj = Served(handle);
            return (IEnumerable)ListValues.ItemsOf(obj) ?? (IEnumerable)obj;
        }

        public int SqContains(ulong handle, void* value)
        {
            try
            {
                if (Calls.Logging) Calls.Log(Cls, "SqContains", Arg.Handle(handle), codec.Describe(value));
                if (Calls.Scripted(Cls, "SqContains", out long v)) return (int)v;
                IEnumerable elements = Elements(handle);
                object wanted = codec.Read(value);
                foreach (object element in elements)
                    if (ListValues.ValuesEqual(element, wanted)) return 1;
                return 0;
            }
            catch (Exception e) { Fail(e); return 0; }
        }

        public int CountOf(ulong handle, void* value)
        {
            try
            {
                if (Calls.Logging) Calls.Log(Cls, "CountOf", Arg.Handle(handle), codec.Describe(value));
                if (Calls.Scripted(Cls, "CountOf", out long v)) return (int)v;
                IEnumerable elements = Elements(handle);
                object wanted = codec.Read(value);
                int count = 0;
                foreach (object element in elements)
                    if (ListValues.ValuesEqual(element, wanted)) count++;
                return count;
            }
            catch (Exception e) { Fail(e); return 0; }
        }

        // ---- items --------------------------------------------------------------------------

        public int SqGetItem(ulong handle, int index, void* element)
        {
            try
            {
                if (Calls.Logging) Calls.Log(Cls, "SqGetItem", Arg.Handle(handle), Arg.Int(index), Arg.Out);
                if (Calls.Scripted(Cls, "SqGetItem", out long v)) return (int)v;
                IList items = Items(handle);
                if (!InRange(items, index)) return 2;
                codec.Write(element, items[index]);
                return 0;
            }
            catch (Exception e) { Fail(e); return 1; }
        }

        public IntPtr SqGetItemNoCheck(ulong handle, int index)
        {
            IntPtr element = IntPtr.Zero;
            GetUnchecked(handle, index, &element);
            return element;
        }

        // The element goes to *element; a failure leaves it as it was.
        public void GetUnchecked(ulong handle, int index, void* element)
        {
            try
            {
                if (Calls.Logging) Calls.Log(Cls, "SqGetItemNoCheck", Arg.Handle(handle), Arg.Int(index));
                if (Calls.Scripted(Cls, "SqGetItemNoCheck", out _)) return;
                IList items = Items(handle);
                if (!InRange(items, index)) throw OutOfRange();
                codec.Write(element, items[index]);
            }
            catch (Exception e) { Fail(e); }
        }

        public int SqSetItem(ulong handle, int index, void* value)
        {
            try
            {
                if (Calls.Logging) Calls.Log(Cls, "SqSetItem", Arg.Handle(handle), Arg.Int(index), codec.Describe(value));
                if (Calls.Scripted(Cls, "SqSetItem", out long v)) return (int)v;
                IList items = Items(handle);
                if (!InRange(items, index)) return 2;
                items[index] = codec.Read(value);
                return 0;
            }
            catch (Exception e) { Fail(e); return 1; }
        }

        // SqSetItemNoCheck, or the array classes' SqSetItemNoChek.
        public void SetUnchecked(string method, ulong handle, int index, void* value)
        {
            try
            {
                if (Calls.Logging) Calls.Log(Cls, method, Arg.Handle(handle), Arg.Int(index), codec.Describe(value));
                if (Calls.Scripted(Cls, method, out _)) return;
                IList items = Items(handle);
                if (!InRange(items, index)) throw OutOfRange();
                items[index] = codec.Read(value);
            }
            catch (Exception e) { Fail(e); }
        }

        // ---- changes of size ------------------------------------------------------------------

        public void Add(ulong handle, void* value)
        {
            try
            {
                if (Calls.Logging) Calls.Log(Cls, "Add", Arg.Handle(handle), codec.Describe(value));
                if (Calls.Scripted(Cls, "Add", out _)) return;
                IList items = Growable(handle);
                items.Add(codec.Read(value));
            }
            catch (Exception e) { Fail(e); }
        }

        public void Insert(ulong handle, int index, void* value)
        {
            try
            {
                if (Calls.Logging) Calls.Log(Cls, "Insert", Arg.Handle(handle), Arg.Int(index), codec.Describe(value));
                if (Calls.Scripted(Cls, "Insert", out _)) return;
                IList items = Growable(handle);
                object v = codec.Read(value);
                items.Insert((int)ClampPosition(index, items.Count), v);
            }
            catch (Exception e) { Fail(e); }
        }

        public int Remove(ulong handle, void* value)
        {
            try
            {
                if (Calls.Logging) Calls.Log(Cls, "Remove", Arg.Handle(handle), codec.Describe(value));
                if (Calls.Scripted(Cls, "Remove", out long v)) return (int)v;
                IList items = Growable(handle);
                object wanted = codec.Read(value);
                for (int i = 0; i < items.Count; i++)
                {
                    if (!ListValues.ValuesEqual(items[i], wanted)) continue;
                    items.RemoveAt(i);
                    return 1;
                }
                return 0;
            }
            catch (Exception e) { Fail(e); return 0; }
        }

        public int RemoveAt(ulong handle, int index)
        {
            try
            {
                if (Calls.Logging) Calls.Log(Cls, "RemoveAt", Arg.Handle(handle), Arg.Int(index));
                if (Calls.Scripted(Cls, "RemoveAt", out long v)) return (int)v;
                IList items = Growable(handle);
                if (!InRange(items, index)) return 2;
                items.RemoveAt(index);
                return 0;
            }
            catch (Exception e) { Fail(e); return 1; }
        }

        public int Pop(ulong handle, int indexGiven, int index, void* element)
        {
            try
            {
                if (Calls.Logging) Calls.Log(Cls, "Pop", Arg.Handle(handle), Arg.Int(indexGiven), Arg.Int(index), Arg.Out);
                if (Calls.Scripted(Cls, "Pop", out long v)) return (int)v;
                IList items = Growable(handle);
                if (items.Count == 0) return 1;
                long n = items.Count;
                long at = indexGiven != 0 ? index : n - 1;
                if (at < 0) at += n;
                if (!InRange(items, at)) return 2;
                codec.Write(element, items[(int)at]);
                items.RemoveAt((int)at);
                return 0;
            }
            catch (Exception e) { Fail(e); return 3; }
        }

        public void Clear(ulong handle)
        {
            try
            {
                if (Calls.Logging) Calls.Log(Cls, "Clear", Arg.Handle(handle));
                if (Calls.Scripted(Cls, "Clear", out _)) return;
                Growable(handle).Clear();
            }
            catch (Exception e) { Fail(e); }
        }

        public int SqInplaceConcat(ulong handle, ObjectRef* other)
        {
            try
            {
                if (Calls.Logging) Calls.Log(Cls, "SqInplaceConcat", Arg.Handle(handle), Arg.Ref(other));
                if (Calls.Scripted(Cls, "SqInplaceConcat", out long v)) return (int)v;
                if (!ListValues.BulkAccept) return ListValues.BulkDeclineResult;
                IList items = Growable(handle);
                object[] more = SourceValues(other);
                if (more == null || !codec.AcceptsAll(more)) return 0;
                foreach (object value in more) items.Add(value);
                return 1;
            }
            catch (Exception e) { Fail(e); return 0; }
        }

        public void SqInplaceRepeat(ulong handle, int count)
        {
            try
            {
                if (Calls.Logging) Calls.Log(Cls, "SqInplaceRepeat", Arg.Handle(handle), Arg.Int(count));
                if (Calls.Scripted(Cls, "SqInplaceRepeat", out _)) return;
                IList items = Growable(handle);
                var once = new object[items.Count];
                items.CopyTo(once, 0);
                items.Clear();
                for (int i = 0; i < count; i++)
                    foreach (object value in once) items.Add(value);
            }
            catch (Exception e) { Fail(e); }
        }

        public int MpSetItems(ulong handle, ObjectRef* source, int start, int count, int step)
        {
            try
            {
                if (Calls.Logging) Calls.Log(Cls, "MpSetItems", Arg.Handle(handle), Arg.Ref(source), Arg.Int(start), Arg.Int(count), Arg.Int(step));
                if (Calls.Scripted(Cls, "MpSetItems", out long v)) return (int)v;
                if (!ListValues.BulkAccept) return ListValues.BulkDeclineResult;
                IList items = Items(handle);
                object[] values = SourceValues(source);
                if (values == null || values.Length != count || !codec.AcceptsAll(values)) return 0;
                for (int k = 0; k < count; k++)
                    if (!InRange(items, start + (long)k * step)) throw OutOfRange();
                for (int k = 0; k < count; k++) items[(int)(start + (long)k * step)] = values[k];
                return 1;
            }
            catch (Exception e) { Fail(e); return 0; }
        }

        public void MpRemoveItems(ulong handle, int start, int count, int step)
        {
            try
            {
                if (Calls.Logging) Calls.Log(Cls, "MpRemoveItems", Arg.Handle(handle), Arg.Int(start), Arg.Int(count), Arg.Int(step));
                if (Calls.Scripted(Cls, "MpRemoveItems", out _)) return;
                IList items = Growable(handle);
                if (count <= 0) return;
                if (fromLowest && step == -1)
                {
                    if (start < 0 || start + (long)count > items.Count) throw OutOfRange();
                    if (items is System.Collections.ArrayList list) list.RemoveRange(start, count);
                    else for (int k = 0; k < count; k++) items.RemoveAt(start);
                    return;
                }
                if (step >= 0) throw new ArgumentException("the step must be negative");
                for (int k = 0; k < count; k++)
                    if (!InRange(items, start + (long)k * step)) throw OutOfRange();
                // From the highest index down, so the lower ones stay where they are.
                for (int k = 0; k < count; k++) items.RemoveAt((int)(start + (long)k * step));
            }
            catch (Exception e) { Fail(e); }
        }

        // ---- order and search -------------------------------------------------------------------

        public void Reverse(ulong handle)
        {
            try
            {
                if (Calls.Logging) Calls.Log(Cls, "Reverse", Arg.Handle(handle));
                if (Calls.Scripted(Cls, "Reverse", out _)) return;
                IList items = Items(handle);
                for (int i = 0, j = items.Count - 1; i < j; i++, j--)
                    (items[i], items[j]) = (items[j], items[i]);
            }
            catch (Exception e) { Fail(e); }
        }

        public void Sort(ulong handle, int reverse)
        {
            try
            {
                if (Calls.Logging) Calls.Log(Cls, "Sort", Arg.Handle(handle), Arg.Int(reverse));
                if (Calls.Scripted(Cls, "Sort", out _)) return;
                ListValues.Sort(Items(handle), reverse != 0);
            }
            catch (Exception e) { Fail(e); }
        }

        public int IndexBy(ulong handle, int startGiven, int start, int stopGiven, int stop, void* value)
        {
            try
            {
                if (Calls.Logging) Calls.Log(Cls, "IndexBy", Arg.Handle(handle), Arg.Int(startGiven), Arg.Int(start), Arg.Int(stopGiven),
                          Arg.Int(stop), codec.Describe(value));
                if (Calls.Scripted(Cls, "IndexBy", out long v)) return (int)v;
                IList items = Items(handle);
                object wanted = codec.Read(value);
                long n = items.Count;
                long from = startGiven != 0 ? ClampPosition(start, n) : 0;
                long to = stopGiven != 0 ? ClampPosition(stop, n) : n;
                for (long i = from; i < to; i++)
                    if (ListValues.ValuesEqual(items[(int)i], wanted)) return (int)i;
                return -1;
            }
            catch (Exception e) { Fail(e); return -1; }
        }

        public void EnsureCapacity(ulong handle, int additional)
        {
            try
            {
                if (Calls.Logging) Calls.Log(Cls, "EnsureCapacity", Arg.Handle(handle), Arg.Int(additional));
                if (Calls.Scripted(Cls, "EnsureCapacity", out _)) return;
                IList items = Growable(handle);
                if (additional < 0) throw new ArgumentOutOfRangeException(null, "Non-negative number required.");
                long room = (long)items.Count + additional;
                ListValues.Reserve(Served(handle), room);
                if (room <= int.MaxValue)
                {
                    if (items is System.Collections.ArrayList list && list.Capacity < room) list.Capacity = (int)room;
                    else if (items is List<object> generic) generic.EnsureCapacity((int)room);
                }
            }
            catch (Exception e) { Fail(e); }
        }

        // ---- creation and casting -----------------------------------------------------------

        // Bound by the module but never called by it: an empty collection.
        public int Create(string method, IntPtr source, ulong* handle)
        {
            try
            {
                if (Calls.Logging) Calls.Log(Cls, method, Arg.Ptr(source), Arg.Out);
                if (Calls.Scripted(Cls, method, out long v)) return (int)v;
                *handle = Handles.New(ListValues.New(kind, null, System.Array.Empty<object>()));
                return 0;
            }
            catch (Exception e) { Fail(e); return -1; }
        }

        public int IsAssignable(ObjectRef* obj) => SiApiCasts.IsAssignable(Cls, role, obj);
        public int TypeOf(ulong* typeHandle) => SiApiCasts.TypeOf(Cls, role, typeHandle);

        // btp_CastTo raises InvalidCastException for an object the class does
        // not serve; btp_CastAs gives status 0.
        public int Cast(string method, ObjectRef* obj, ulong* handle, bool raiseOnFailure) =>
            SiApiCasts.Cast(Cls, method, role, obj, handle, raiseOnFailure);

        public int ReInterpretObj(ulong obj, ulong* handle)
        {
            try
            {
                if (Calls.Logging) Calls.Log(Cls, "btp_ReInterpretObj", Arg.Handle(obj), Arg.Out);
                if (Calls.Scripted(Cls, "btp_ReInterpretObj", out long v)) return (int)v;
                *handle = 0;
                object found = Handles.Get(obj) ?? throw new NullReferenceException();
                if (!role.IsInstanceOfType(found))
                    throw new InvalidCastException("The object cannot be reinterpreted by " + Cls + ".");
                *handle = Handles.New(found);
                return 1;
            }
            catch (Exception e) { Fail(e); return 0; }
        }
    }

    public static unsafe class SiApiCntCollection
    {
        static readonly ListEntries E = ListEntries.Collection;
        [UnmanagedCallersOnly] public static int SqLength(ulong h) => E.SqLength(h);
        [UnmanagedCallersOnly] public static int SqContains(ulong h, VariantArg* v) => E.SqContains(h, v);
        [UnmanagedCallersOnly] public static int CountOf(ulong h, VariantArg* v) => E.CountOf(h, v);
        [UnmanagedCallersOnly] public static int CreateInstanceFromPyList(IntPtr s, ulong* h) => E.Create("CreateInstanceFromPyList", s, h);
        [UnmanagedCallersOnly] public static int CreateInstanceFromPyIterable(IntPtr s, ulong* h) => E.Create("CreateInstanceFromPyIterable", s, h);
        [UnmanagedCallersOnly] public static int btp_IsAssignable(ObjectRef* o) => E.IsAssignable(o);
        [UnmanagedCallersOnly] public static int btp_TypeOf(ulong* t) => E.TypeOf(t);
        [UnmanagedCallersOnly] public static int btp_CastTo(ObjectRef* o, ulong* h) => E.Cast("btp_CastTo", o, h, true);
        [UnmanagedCallersOnly] public static int btp_CastAs(ObjectRef* o, ulong* h) => E.Cast("btp_CastAs", o, h, false);
    }

    public static unsafe class SiApiReadOnlyCollectionBase
    {
        static readonly ListEntries E = ListEntries.ReadOnlyBase;
        [UnmanagedCallersOnly] public static int CreateInstanceFromPyList(IntPtr s, ulong* h) => E.Create("CreateInstanceFromPyList", s, h);
        [UnmanagedCallersOnly] public static int CreateInstanceFromPySequence(IntPtr s, ulong* h) => E.Create("CreateInstanceFromPySequence", s, h);
        [UnmanagedCallersOnly] public static int btp_IsAssignable(ObjectRef* o) => E.IsAssignable(o);
        [UnmanagedCallersOnly] public static int btp_TypeOf(ulong* t) => E.TypeOf(t);
        [UnmanagedCallersOnly] public static int btp_CastTo(ObjectRef* o, ulong* h) => E.Cast("btp_CastTo", o, h, true);
        [UnmanagedCallersOnly] public static int btp_ReInterpretObj(ulong o, ulong* h) => E.ReInterpretObj(o, h);
        [UnmanagedCallersOnly] public static int btp_CastAs(ObjectRef* o, ulong* h) => E.Cast("btp_CastAs", o, h, false);
    }

    public static unsafe class SiApiCntList
    {
        static readonly ListEntries E = ListEntries.List;
        [UnmanagedCallersOnly] public static int SqGetItem(ulong h, int i, IntPtr* e) => E.SqGetItem(h, i, e);
        [UnmanagedCallersOnly] public static IntPtr SqGetItemNoCheck(ulong h, int i) => E.SqGetItemNoCheck(h, i);
        [UnmanagedCallersOnly] public static int SqSetItem(ulong h, int i, VariantArg* v) => E.SqSetItem(h, i, v);
        [UnmanagedCallersOnly] public static void SqSetItemNoCheck(ulong h, int i, VariantArg* v) => E.SetUnchecked("SqSetItemNoCheck", h, i, v);
        [UnmanagedCallersOnly] public static void Add(ulong h, VariantArg* v) => E.Add(h, v);
        [UnmanagedCallersOnly] public static void Insert(ulong h, int i, VariantArg* v) => E.Insert(h, i, v);
        [UnmanagedCallersOnly] public static int Remove(ulong h, VariantArg* v) => E.Remove(h, v);
        [UnmanagedCallersOnly] public static int RemoveAt(ulong h, int i) => E.RemoveAt(h, i);
        [UnmanagedCallersOnly] public static int Pop(ulong h, int given, int i, IntPtr* e) => E.Pop(h, given, i, e);
        [UnmanagedCallersOnly] public static void Clear(ulong h) => E.Clear(h);
        [UnmanagedCallersOnly] public static int SqInplaceConcat(ulong h, ObjectRef* o) => E.SqInplaceConcat(h, o);
        [UnmanagedCallersOnly] public static void SqInplaceRepeat(ulong h, int n) => E.SqInplaceRepeat(h, n);
        [UnmanagedCallersOnly] public static int MpSetItems(ulong h, ObjectRef* s, int start, int n, int step) => E.MpSetItems(h, s, start, n, step);
        [UnmanagedCallersOnly] public static void MpRemoveItems(ulong h, int start, int n, int step) => E.MpRemoveItems(h, start, n, step);
        [UnmanagedCallersOnly] public static void Reverse(ulong h) => E.Reverse(h);
        [UnmanagedCallersOnly] public static void Sort(ulong h, int reverse) => E.Sort(h, reverse);
        [UnmanagedCallersOnly] public static int IndexBy(ulong h, int sg, int s, int eg, int e, VariantArg* v) => E.IndexBy(h, sg, s, eg, e, v);
        [UnmanagedCallersOnly] public static int SqContains(ulong h, VariantArg* v) => E.SqContains(h, v);
        [UnmanagedCallersOnly] public static int CountOf(ulong h, VariantArg* v) => E.CountOf(h, v);
        [UnmanagedCallersOnly] public static int CreateInstanceFromPyList(IntPtr s, ulong* h) => E.Create("CreateInstanceFromPyList", s, h);
        [UnmanagedCallersOnly] public static int CreateInstanceFromPySequence(IntPtr s, ulong* h) => E.Create("CreateInstanceFromPySequence", s, h);
        [UnmanagedCallersOnly] public static int btp_IsAssignable(ObjectRef* o) => E.IsAssignable(o);
        [UnmanagedCallersOnly] public static int btp_TypeOf(ulong* t) => E.TypeOf(t);
        [UnmanagedCallersOnly] public static int btp_CastTo(ObjectRef* o, ulong* h) => E.Cast("btp_CastTo", o, h, true);
        [UnmanagedCallersOnly] public static int btp_CastAs(ObjectRef* o, ulong* h) => E.Cast("btp_CastAs", o, h, false);
    }

    public static unsafe class SiApiCollectionBase
    {
        static readonly ListEntries E = ListEntries.CollectionBase;
        [UnmanagedCallersOnly] public static int CreateInstanceFromPyList(IntPtr s, ulong* h) => E.Create("CreateInstanceFromPyList", s, h);
        [UnmanagedCallersOnly] public static int CreateInstanceFromPySequence(IntPtr s, ulong* h) => E.Create("CreateInstanceFromPySequence", s, h);
        [UnmanagedCallersOnly] public static int btp_IsAssignable(ObjectRef* o) => E.IsAssignable(o);
        [UnmanagedCallersOnly] public static int btp_TypeOf(ulong* t) => E.TypeOf(t);
        [UnmanagedCallersOnly] public static int btp_CastTo(ObjectRef* o, ulong* h) => E.Cast("btp_CastTo", o, h, true);
        [UnmanagedCallersOnly] public static int btp_ReInterpretObj(ulong o, ulong* h) => E.ReInterpretObj(o, h);
        [UnmanagedCallersOnly] public static int btp_CastAs(ObjectRef* o, ulong* h) => E.Cast("btp_CastAs", o, h, false);
    }

    public static unsafe class SiApiArray
    {
        static readonly ListEntries E = ListEntries.Array;
        [UnmanagedCallersOnly] public static int SqLength(ulong h) => E.SqLength(h);
        [UnmanagedCallersOnly] public static int SqContains(ulong h, VariantArg* v) => E.SqContains(h, v);
        [UnmanagedCallersOnly] public static int SqGetItem(ulong h, int i, IntPtr* e) => E.SqGetItem(h, i, e);
        [UnmanagedCallersOnly] public static IntPtr SqGetItemNoCheck(ulong h, int i) => E.SqGetItemNoCheck(h, i);
        [UnmanagedCallersOnly] public static int SqSetItem(ulong h, int i, VariantArg* v) => E.SqSetItem(h, i, v);
        [UnmanagedCallersOnly] public static void SqSetItemNoChek(ulong h, int i, VariantArg* v) => E.SetUnchecked("SqSetItemNoChek", h, i, v);
        [UnmanagedCallersOnly] public static int MpSetItems(ulong h, ObjectRef* s, int start, int n, int step) => E.MpSetItems(h, s, start, n, step);
        [UnmanagedCallersOnly] public static void Reverse(ulong h) => E.Reverse(h);
        [UnmanagedCallersOnly] public static void Sort(ulong h, int reverse) => E.Sort(h, reverse);
        [UnmanagedCallersOnly] public static int IndexBy(ulong h, int sg, int s, int eg, int e, VariantArg* v) => E.IndexBy(h, sg, s, eg, e, v);
        [UnmanagedCallersOnly] public static int CountOf(ulong h, VariantArg* v) => E.CountOf(h, v);
        [UnmanagedCallersOnly] public static int CreateInstanceFromPyList(IntPtr s, ulong* h) => E.Create("CreateInstanceFromPyList", s, h);
        [UnmanagedCallersOnly] public static int CreateInstanceFromPySequence(IntPtr s, ulong* h) => E.Create("CreateInstanceFromPySequence", s, h);
        [UnmanagedCallersOnly] public static int btp_IsAssignable(ObjectRef* o) => E.IsAssignable(o);
        [UnmanagedCallersOnly] public static int btp_TypeOf(ulong* t) => E.TypeOf(t);
        [UnmanagedCallersOnly] public static int btp_CastTo(ObjectRef* o, ulong* h) => E.Cast("btp_CastTo", o, h, true);
        [UnmanagedCallersOnly] public static int btp_ReInterpretObj(ulong o, ulong* h) => E.ReInterpretObj(o, h);
        [UnmanagedCallersOnly] public static int btp_CastAs(ObjectRef* o, ulong* h) => E.Cast("btp_CastAs", o, h, false);
    }

    public static unsafe class SiApiArrayList
    {
        static readonly ListEntries E = ListEntries.ArrayList;
        [UnmanagedCallersOnly] public static int SqLength(ulong h) => E.SqLength(h);
        [UnmanagedCallersOnly] public static void Add(ulong h, VariantArg* v) => E.Add(h, v);
        [UnmanagedCallersOnly] public static int Remove(ulong h, VariantArg* v) => E.Remove(h, v);
        [UnmanagedCallersOnly] public static void Clear(ulong h) => E.Clear(h);
        [UnmanagedCallersOnly] public static int SqContains(ulong h, VariantArg* v) => E.SqContains(h, v);
        [UnmanagedCallersOnly] public static int SqGetItem(ulong h, int i, IntPtr* e) => E.SqGetItem(h, i, e);
        [UnmanagedCallersOnly] public static IntPtr SqGetItemNoCheck(ulong h, int i) => E.SqGetItemNoCheck(h, i);
        [UnmanagedCallersOnly] public static int SqSetItem(ulong h, int i, VariantArg* v) => E.SqSetItem(h, i, v);
        [UnmanagedCallersOnly] public static void SqSetItemNoChek(ulong h, int i, VariantArg* v) => E.SetUnchecked("SqSetItemNoChek", h, i, v);
        [UnmanagedCallersOnly] public static void Insert(ulong h, int i, VariantArg* v) => E.Insert(h, i, v);
        [UnmanagedCallersOnly] public static int RemoveAt(ulong h, int i) => E.RemoveAt(h, i);
        [UnmanagedCallersOnly] public static int Pop(ulong h, int given, int i, IntPtr* e) => E.Pop(h, given, i, e);
        [UnmanagedCallersOnly] public static int SqInplaceConcat(ulong h, ObjectRef* o) => E.SqInplaceConcat(h, o);
        [UnmanagedCallersOnly] public static void SqInplaceRepeat(ulong h, int n) => E.SqInplaceRepeat(h, n);
        [UnmanagedCallersOnly] public static int MpSetItems(ulong h, ObjectRef* s, int start, int n, int step) => E.MpSetItems(h, s, start, n, step);
        [UnmanagedCallersOnly] public static void MpRemoveItems(ulong h, int start, int n, int step) => E.MpRemoveItems(h, start, n, step);
        [UnmanagedCallersOnly] public static void Reverse(ulong h) => E.Reverse(h);
        [UnmanagedCallersOnly] public static void Sort(ulong h, int reverse) => E.Sort(h, reverse);
        [UnmanagedCallersOnly] public static int IndexBy(ulong h, int sg, int s, int eg, int e, VariantArg* v) => E.IndexBy(h, sg, s, eg, e, v);
        [UnmanagedCallersOnly] public static int CountOf(ulong h, VariantArg* v) => E.CountOf(h, v);
        [UnmanagedCallersOnly] public static void EnsureCapacity(ulong h, int additional) => E.EnsureCapacity(h, additional);
        [UnmanagedCallersOnly] public static int CreateInstanceFromPyList(IntPtr s, ulong* h) => E.Create("CreateInstanceFromPyList", s, h);
        [UnmanagedCallersOnly] public static int CreateInstanceFromPySequence(IntPtr s, ulong* h) => E.Create("CreateInstanceFromPySequence", s, h);
        [UnmanagedCallersOnly] public static int btp_IsAssignable(ObjectRef* o) => E.IsAssignable(o);
        [UnmanagedCallersOnly] public static int btp_TypeOf(ulong* t) => E.TypeOf(t);
        [UnmanagedCallersOnly] public static int btp_CastTo(ObjectRef* o, ulong* h) => E.Cast("btp_CastTo", o, h, true);
        [UnmanagedCallersOnly] public static int btp_ReInterpretObj(ulong o, ulong* h) => E.ReInterpretObj(o, h);
        [UnmanagedCallersOnly] public static int btp_CastAs(ObjectRef* o, ulong* h) => E.Cast("btp_CastAs", o, h, false);
    }
}
