// What the interop assembly does with the module's PyStaticCallbacks table:
// read Python values into records and on into System values, build Python
// values back, walk lists and sequences. Everything here reaches Python only
// through the table and the module's other callbacks.
//
// Functions that return a Python object return a new reference, or zero with a
// Python exception pending.
using System;
using System.Collections.Generic;
using Zelmio.Tolmar.Interop;

namespace Zelmio.Standin
{
    // A fault of the driver itself, not of the module.
    public sealed class DriverFault : Exception
    {
        public DriverFault(string message) : base(message) { }
    }

    static unsafe class StaticDrivers
    {
        // The status of the last slot a driver called, kept for tests that read
        // it after an exception.
        public static long LastStatus, LastDetail;

        public static PyStaticCallbacks* Table => Module.Static;

        // The table, or a DriverFault when the module handed none over.
        public static PyStaticCallbacks* Require()
        {
            PyStaticCallbacks* t = Module.Static;
            if (t == null || Module.ObjApi == null)
                throw new DriverFault("no PyStaticCallbacks / PyObjApiCallbacks handed over");
            return t;
        }

        // Raised in Python at once, so a driver can return zero with it pending.
        public static IntPtr Fault(string what)
        {
            Faults.Record("static driver: " + what);
            Module.Raise(typeof(DriverFault).FullName, what);
            return IntPtr.Zero;
        }

        public static IntPtr NewReferenceToNone()
        {
            IntPtr none = Module.None();
            Module.IncRef(none);
            return none;
        }

        public static IntPtr NewInt(long value) => Table->Builders->BuildInt64(value);

        public static void ReleaseAll(List<IntPtr> items)
        {
            foreach (IntPtr item in items) Module.DecRef(item);
            items.Clear();
        }

        // A new list of items, which it takes over; a zero item fails it (its
        // error is the one left pending).
        public static IntPtr MakeList(params IntPtr[] items) => MakeList((IReadOnlyList<IntPtr>)items);

        public static IntPtr MakeList(IReadOnlyList<IntPtr> items)
        {
            PyStaticCallbacks* t = Table;
            IntPtr list = IntPtr.Zero;
            IntPtr* slots = t->Collections->NewListInt32(items.Count, &list);
            bool complete = list != IntPtr.Zero;
            for (int i = 0; i < items.Count; i++)
            {
                if (items[i] == IntPtr.Zero) complete = false;
                if (list != IntPtr.Zero && items[i] != IntPtr.Zero) t->ListItems->StoreListItem(slots, i, items[i]);
                else Module.DecRef(items[i]);
            }
            if (!complete)
            {
                Module.DecRef(list);  // unset slots are null, which the list's release skips
                return IntPtr.Zero;
            }
            return list;
        }

        // The value managed code gets for a single Python value: through a
        // one-item list, the only road from a Python object to a VariantArg.
        // The list keeps the payload alive; zero with the error on failure.
        public static IntPtr Classify(IntPtr value, VariantArg* variant)
        {
            Module.IncRef(value);
            IntPtr list = MakeList(value);
            if (list == IntPtr.Zero) return IntPtr.Zero;
            LastStatus = Table->ListItems->ListGetItem(list, 0, variant);
            if (LastStatus != ItemStatus.Ok)
            {
                Module.DecRef(list);
                return IntPtr.Zero;
            }
            return list;
        }

        // A variant that a sequence handed over owns its payload; one from a
        // list or an iterator borrows it.
        public static void ReleaseOwnedPayload(VariantArg* variant)
        {
            if (variant->Code != VariantCode.Object && variant->Code != VariantCode.Struct) Module.DecRef(variant->Object);
        }

        // ---- a value read by managed code and built back --------------------

        public static IntPtr ReadBack(VariantArg* variant)
        {
            PyStaticCallbacks* t = Table;
            ValueReaders* r = t->Readers;
            ValueBuilders* b = t->Builders;
            IntPtr o = variant->Object;
            switch (variant->Code)
            {
                case VariantCode.None:
                    return NewReferenceToNone();
                case VariantCode.Object:
                case VariantCode.Struct:
                    return b->BuildUInt64(variant->Handle);
                case VariantCode.Str:
                {
                    StrView view = default;
                    if (r->FillStrView(o, &view) == 0) return IntPtr.Zero;
                    return Module.MakeStr(Text.Of(&view));
                }
                case VariantCode.Bytes:
                {
                    byte[] bytes = HeldBytes(o);
                    return bytes == null ? IntPtr.Zero : Module.MakeBytes(bytes);
                }
                case VariantCode.Bool:
                    return b->BuildBool(r->ReadTruth(o));
                case VariantCode.Int:
                {
                    long value = 0;
                    switch (r->ReadInteger(o, &value))
                    {
                        case 1: return b->BuildInt32(checked((int)value));
                        case 2: return b->BuildInt64(value);
                        case 3: return b->BuildUInt64(unchecked((ulong)value));
                        default: return IntPtr.Zero;
                    }
                }
                case VariantCode.Float:
                {
                    double value = 0;
                    return r->ReadDouble(o, &value) != 0 ? b->BuildDouble(value) : IntPtr.Zero;
                }
                case VariantCode.Decimal:
                case VariantCode.DecimalTuple:
                {
                    DecimalRecord record = default;
                    int ok = variant->Code == VariantCode.Decimal ? r->ReadDecimal(o, &record) : r->DecimalTupleToRecord(o, &record);
                    if (ok == 0) return IntPtr.Zero;
                    record = SystemValues.Of(SystemValues.Decimal(record));
                    return b->BuildDecimal(&record);
                }
                case VariantCode.DateTime:
                case VariantCode.Time:
                {
                    DateTimeRecord record = default;
                    int form = variant->Code == VariantCode.DateTime ? r->ReadDateTime(o, &record) : r->ReadTime(o, &record);
                    if (form != 1 && form != 2) return IntPtr.Zero;
                    record = SystemValues.Through(record, form);
                    return form == 1 ? b->BuildDateTime(&record) : b->BuildDateTimeOffset(&record);
                }
                case VariantCode.Date:
                {
                    DateTimeRecord record = default;
                    if (r->ReadDate(o, &record.Value) == 0) return IntPtr.Zero;
                    record.Value = SystemValues.Of(SystemValues.DateTime(record.Value));
                    return b->BuildDateTime(&record);
                }
                case VariantCode.TimeDelta:
                {
                    long ticks = 0;
                    if (r->ReadTimeDelta(o, &ticks) == 0) return IntPtr.Zero;
                    return b->BuildTimeSpan(new TimeSpan(ticks).Ticks);
                }
                case VariantCode.Uuid:
                {
                    GuidRecord record = default;
                    // A failed read leaves zeros, as the nil UUID does: managed code
                    // cannot tell them apart and the module sees the error afterwards.
                    r->ReadGuid(o, &record);
                    record = SystemValues.Of(SystemValues.Guid(record));
                    return b->BuildGuid(&record);
                }
                case VariantCode.List:
                    return ReadBackItems(o, true);
                case VariantCode.Tuple:
                    return ReadBackItems(o, false);
                default:
                    return Fault("unknown variant code " + variant->Code);
            }
        }

        // Every item of a list (list access) or of another sequence (sequence access).
        static IntPtr ReadBackItems(IntPtr container, bool isList)
        {
            PyStaticCallbacks* t = Table;
            int count = isList ? t->Collections->ListLengthInt32(container) : t->Collections->SequenceLengthInt32(container);
            if (count < 0)
            {
                LastStatus = count;
                return IntPtr.Zero;
            }
            var items = new List<IntPtr>(count);
            try
            {
                for (int i = 0; i < count; i++)
                {
                    VariantArg item = default;
                    int status = isList ? t->ListItems->ListGetItem(container, i, &item) : t->SequenceItems->SequenceGetItem(container, i, &item);
                    LastStatus = status;
                    if (status != ItemStatus.Ok)
                    {
                        ReleaseAll(items);
                        return IntPtr.Zero;
                    }
                    IntPtr value;
                    try { value = ReadBack(&item); }
                    finally { if (!isList) ReleaseOwnedPayload(&item); }
                    if (value == IntPtr.Zero)
                    {
                        ReleaseAll(items);
                        return IntPtr.Zero;
                    }
                    items.Add(value);
                }
            }
            catch
            {
                ReleaseAll(items);
                throw;
            }
            return MakeList(items);
        }

        // The bytes of a buffer as managed code copies them out: holder, get,
        // copy, release when held. Null with the error pending.
        public static byte[] HeldBytes(IntPtr obj)
        {
            BufferHolder* h = Table->Buffer;
            byte* holder = stackalloc byte[CheckedHolderSize(h)];
            h->Init(holder);
            ByteArrayView view = new ByteArrayView { Held = 0, Length = -1, Data = null };
            int got = h->Get(obj, holder, &view);
            byte[] bytes = null;
            if (got != 0) bytes = view.Length > 0 ? new ReadOnlySpan<byte>(view.Data, view.Length).ToArray() : Array.Empty<byte>();
            if (view.Held == 1) h->Release(holder);
            return bytes;
        }

        public static int CheckedHolderSize(BufferHolder* h)
        {
            int size = h->Size();
            if (size <= 0 || size > 4096) throw new DriverFault("implausible buffer holder size " + size);
            return size;
        }
    }

    // Records turned into the System values managed code works with and back,
    // so .NET's own checks see every record the module produces.
    static unsafe class SystemValues
    {
        const ulong TicksMask = (1UL << 62) - 1;

        public static decimal Decimal(DecimalRecord r) =>
            new decimal(new[] { unchecked((int)r.Lo), unchecked((int)r.Mid), unchecked((int)r.Hi), unchecked((int)r.Flags) });

        public static DecimalRecord Of(decimal d)
        {
            Span<int> bits = stackalloc int[4];
            System.Decimal.GetBits(d, bits);
            return new DecimalRecord { Lo = unchecked((uint)bits[0]), Mid = unchecked((uint)bits[1]), Hi = unchecked((uint)bits[2]), Flags = unchecked((uint)bits[3]) };
        }

        // Ticks and kind as the record packs them; a kind of 3 or ticks past
        // DateTime.MaxValue throw.
        public static DateTime DateTime(ulong value)
        {
            int kind = (int)(value >> 62);
            if (kind > (int)DateTimeKind.Local) throw new ArgumentException("no DateTimeKind " + kind);
            return new DateTime((long)(value & TicksMask), (DateTimeKind)kind);
        }

        public static ulong Of(DateTime d) => (ulong)d.Ticks | ((ulong)d.Kind << 62);

        // A record of form 1 (a DateTime) or form 2 (clock time and offset)
        // through the System values it stands for.
        public static DateTimeRecord Through(DateTimeRecord r, int form)
        {
            DateTime clock = DateTime(r.Value);
            var offset = new TimeSpan(r.Offset);
            if (form == 2 && FitsDateTimeOffset(clock, offset))
            {
                var moment = new DateTimeOffset(System.DateTime.SpecifyKind(clock, DateTimeKind.Unspecified), offset);
                clock = System.DateTime.SpecifyKind(moment.DateTime, clock.Kind);
                offset = moment.Offset;
            }
            return new DateTimeRecord { Value = Of(clock), Offset = offset.Ticks };
        }

        // Python offsets reach 24 hours and carry seconds; a DateTimeOffset
        // holds whole minutes up to 14 hours with its UTC time in range.
        static bool FitsDateTimeOffset(DateTime clock, TimeSpan offset)
        {
            if (offset.Ticks % TimeSpan.TicksPerMinute != 0 || offset.Duration() > TimeSpan.FromHours(14)) return false;
            long utc = clock.Ticks - offset.Ticks;
            return utc >= 0 && utc <= System.DateTime.MaxValue.Ticks;
        }

        public static Guid Guid(GuidRecord r) => new Guid(new ReadOnlySpan<byte>(r.Bytes, 16));

        public static GuidRecord Of(Guid g)
        {
            GuidRecord r = default;
            if (!g.TryWriteBytes(new Span<byte>(r.Bytes, 16))) throw new InvalidOperationException("a Guid takes 16 bytes");
            return r;
        }
    }
}
