// The entries of Zelmio.Tolmar.Generic.SiApiArray_<HASH>: over a managed E[]
// for the typed array types, btp_IsAssignable alone for the array-argument
// converters. Positions and ranges follow Python's list rules, as the untyped
// array's entries do, so the typed arrays can be checked against Python lists;
// MpSetItems takes another E[] and can be made to decline (ListValues.BulkAccept).
using System;
using System.Collections;
using Zelmio.Tolmar.Interop;

namespace Zelmio.Tolmar.Generic
{
    public sealed unsafe class ArrayEntries
    {
        readonly string Cls;
        readonly ElementType E;

        public ArrayEntries(string cls, ElementType element)
        {
            Cls = cls;
            E = element;
        }

        static void Fail(Exception e) => SiApiCasts.Fail(e);

        static ArgumentOutOfRangeException OutOfRange() => new ArgumentOutOfRangeException(null,
            "Index was outside the bounds of the array.");

        Array Served(ulong handle)
        {
            object obj = Handles.Get(handle) ?? throw new NullReferenceException();
            return E.ArrayType.IsInstanceOfType(obj) ? (Array)obj : throw SiApiCasts.NotA(obj, E.ArrayType);
        }

        static bool InRange(Array items, long index) => index >= 0 && index < items.Length;

        // A Python-style position: negative counts from the end, then clamped to [0, n].
        static long ClampPosition(long position, long n)
        {
            if (position < 0) position = Math.Max(position + n, 0);
            return Math.Min(position, n);
        }

        object Value(ulong raw) => E.FromArgument(raw);

        // ---- length, items and search ----------------------------------------------------

        public int SqLength(ulong h)
        {
            try
            {
                if (Calls.Logging) Calls.Log(Cls, "SqLength", Arg.Handle(h));
                if (Calls.Scripted(Cls, "SqLength", out long v)) return (int)v;
                Array items = Served(h);
                return items.Length + ListValues.LengthBias(items);
            }
            catch (Exception e) { Fail(e); return -1; }
        }

        public int SqContains(ulong h, ulong value)
        {
            try
            {
                if (Calls.Logging) Calls.Log(Cls, "SqContains", Arg.Handle(h), E.DescribeArgument(value));
                if (Calls.Scripted(Cls, "SqContains", out long v)) return (int)v;
                object wanted = Value(value);
                foreach (object element in Served(h))
                    if (E.Same(element, wanted)) return 1;
                return 0;
            }
            catch (Exception e) { Fail(e); return 0; }
        }

        public int CountOf(ulong h, ulong value)
        {
            try
            {
                if (Calls.Logging) Calls.Log(Cls, "CountOf", Arg.Handle(h), E.DescribeArgument(value));
                if (Calls.Scripted(Cls, "CountOf", out long v)) return (int)v;
                object wanted = Value(value);
                int count = 0;
                foreach (object element in Served(h))
                    if (E.Same(element, wanted)) count++;
                return count;
            }
            catch (Exception e) { Fail(e); return 0; }
        }

        public int SqGetItem(ulong h, int index, ulong* element)
        {
            try
            {
                if (Calls.Logging) Calls.Log(Cls, "SqGetItem", Arg.Handle(h), Arg.Int(index), Arg.Out);
                if (Calls.Scripted(Cls, "SqGetItem", out long v)) return (int)v;
                Array items = Served(h);
                if (!InRange(items, index)) return 2;
                *element = E.ToModule(items.GetValue(index));
                return 0;
            }
            catch (Exception e) { Fail(e); return 1; }
        }

        public ulong SqGetItemNoCheck(ulong h, int index)
        {
            try
            {
                if (Calls.Logging) Calls.Log(Cls, "SqGetItemNoCheck", Arg.Handle(h), Arg.Int(index));
                if (Calls.Scripted(Cls, "SqGetItemNoCheck", out long v)) return (ulong)v;
                Array items = Served(h);
                if (!InRange(items, index)) throw OutOfRange();
                return E.ToModule(items.GetValue(index));
            }
            catch (Exception e) { Fail(e); return 0; }
        }

        public int SqSetItem(ulong h, int index, ulong value)
        {
            try
            {
                if (Calls.Logging) Calls.Log(Cls, "SqSetItem", Arg.Handle(h), Arg.Int(index), E.DescribeArgument(value));
                if (Calls.Scripted(Cls, "SqSetItem", out long v)) return (int)v;
                Array items = Served(h);
                if (!InRange(items, index)) return 2;
                items.SetValue(Value(value), index);
                return 0;
            }
            catch (Exception e) { Fail(e); return 1; }
        }

        public void SqSetItemNoChek(ulong h, int index, ulong value)
        {
            try
            {
                if (Calls.Logging) Calls.Log(Cls, "SqSetItemNoChek", Arg.Handle(h), Arg.Int(index), E.DescribeArgument(value));
                if (Calls.Scripted(Cls, "SqSetItemNoChek", out _)) return;
                Array items = Served(h);
                if (!InRange(items, index)) throw OutOfRange();
                items.SetValue(Value(value), index);
            }
            catch (Exception e) { Fail(e); }
        }

        // Another E[] of the slice's size; its values are taken before any is stored.
        public int MpSetItems(ulong h, ObjectRef* source, int start, int count, int step)
        {
            try
            {
                if (Calls.Logging) Calls.Log(Cls, "MpSetItems", Arg.Handle(h), Arg.Ref(source), Arg.Int(start), Arg.Int(count), Arg.Int(step));
                if (Calls.Scripted(Cls, "MpSetItems", out long v)) return (int)v;
                if (!ListValues.BulkAccept) return ListValues.BulkDeclineResult;
                Array items = Served(h);
                if (source == null || !(Handles.Get(source->Handle) is Array from) || !E.ArrayType.IsInstanceOfType(from)
                    || from.Length != count)
                    return 0;
                var values = new object[count];
                from.CopyTo(values, 0);
                for (int k = 0; k < count; k++)
                    if (!InRange(items, start + (long)k * step)) throw OutOfRange();
                for (int k = 0; k < count; k++) items.SetValue(values[k], (int)(start + (long)k * step));
                return 1;
            }
            catch (Exception e) { Fail(e); return 0; }
        }

        public void Reverse(ulong h)
        {
            try
            {
                if (Calls.Logging) Calls.Log(Cls, "Reverse", Arg.Handle(h));
                if (Calls.Scripted(Cls, "Reverse", out _)) return;
                Array.Reverse(Served(h));
            }
            catch (Exception e) { Fail(e); }
        }

        public void Sort(ulong h, int reverse)
        {
            try
            {
                if (Calls.Logging) Calls.Log(Cls, "Sort", Arg.Handle(h), Arg.Int(reverse));
                if (Calls.Scripted(Cls, "Sort", out _)) return;
                ListValues.Sort(Served(h), reverse != 0);
            }
            catch (Exception e) { Fail(e); }
        }

        public int IndexBy(ulong h, int startGiven, int start, int stopGiven, int stop, ulong value)
        {
            try
            {
                if (Calls.Logging) Calls.Log(Cls, "IndexBy", Arg.Handle(h), Arg.Int(startGiven), Arg.Int(start), Arg.Int(stopGiven),
                          Arg.Int(stop), E.DescribeArgument(value));
                if (Calls.Scripted(Cls, "IndexBy", out long v)) return (int)v;
                Array items = Served(h);
                object wanted = Value(value);
                long n = items.Length;
                long from = startGiven != 0 ? ClampPosition(start, n) : 0;
                long to = stopGiven != 0 ? ClampPosition(stop, n) : n;
                for (long i = from; i < to; i++)
                    if (E.Same(items.GetValue(i), wanted)) return (int)i;
                return -1;
            }
            catch (Exception e) { Fail(e); return -1; }
        }

        // ---- casting ----------------------------------------------------------------------

        public int TypeOf(ulong* type) => SiApiCasts.TypeOf(Cls, E.ArrayType, type);

        public int CastTo(ObjectRef* source, ulong* handle) =>
            SiApiCasts.Cast(Cls, "btp_CastTo", E.ArrayType, source, handle, raiseOnFailure: false);

        public int ReInterpretObj(ulong source, ulong* handle) => HandleCast("btp_ReInterpretObj", source, handle);
        public int CastAs(ulong source, ulong* handle) => HandleCast("btp_CastAs", source, handle);

        // 1 with a new handle to an E[], 0 for anything else.
        int HandleCast(string method, ulong source, ulong* handle)
        {
            try
            {
                if (Calls.Logging) Calls.Log(Cls, method, Arg.Handle(source), Arg.Out);
                if (Calls.Scripted(Cls, method, out long v)) return (int)v;
                object obj = Handles.Get(source);
                if (!E.ArrayType.IsInstanceOfType(obj)) return 0;
                *handle = Handles.New(obj);
                return 1;
            }
            catch (Exception e) { Fail(e); return 0; }
        }

        public int IsAssignable(ulong source)
        {
            try
            {
                if (Calls.Logging) Calls.Log(Cls, "btp_IsAssignable", Arg.Handle(source));
                if (Calls.Scripted(Cls, "btp_IsAssignable", out long v)) return (int)v;
                return E.ArrayType.IsInstanceOfType(Handles.Get(source)) ? 1 : 0;
            }
            catch (Exception e) { Fail(e); return 0; }
        }
    }
}
