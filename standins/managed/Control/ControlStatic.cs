// Control entries that drive the module's PyStaticCallbacks slots the way the
// interop assembly does. Entries that return a Python object return a new
// reference, or zero with a Python exception pending; StaticLastStatus keeps
// the status of the last slot called, to be read after an exception.
using System;
using System.Collections.Generic;
using System.IO;
using System.Runtime.InteropServices;
using Zelmio.Tolmar.Interop;
using static Zelmio.Standin.StaticDrivers;

namespace Zelmio.Standin
{
    public static unsafe partial class Control
    {
        [UnmanagedCallersOnly] public static long StaticLastStatus() => LastStatus;
        [UnmanagedCallersOnly] public static long StaticLastDetail() => LastDetail;

        static readonly int[] staticGroupBytes =
        {
            sizeof(ValueReaders), sizeof(ValueBuilders), sizeof(BufferHolder), sizeof(TryWrap), sizeof(IteratorSlots),
            sizeof(CollectionSlots), sizeof(ListItemSlots), sizeof(SequenceItemSlots), sizeof(StreamSlots),
        };

        // Slots of a group by the managed layout; -1 for no such group.
        [UnmanagedCallersOnly]
        public static int StaticGroupSize(int group) =>
            group >= 0 && group < staticGroupBytes.Length ? staticGroupBytes[group] / IntPtr.Size : -1;

        // Slots of a group set in the handed-over table; -1 without a table.
        [UnmanagedCallersOnly]
        public static int StaticGroupSet(int group)
        {
            PyStaticCallbacks* t = Table;
            if (t == null || group < 0 || group >= staticGroupBytes.Length) return -1;
            IntPtr* slots = ((IntPtr**)t)[group];
            if (slots == null) return 0;
            int set = 0;
            for (int i = 0; i < staticGroupBytes[group] / IntPtr.Size; i++) if (slots[i] != IntPtr.Zero) set++;
            return set;
        }

        // The value read by managed code and built back: [code, value built back].
        [UnmanagedCallersOnly]
        public static IntPtr StaticRoundtrip(IntPtr value)
        {
            try
            {
                PyStaticCallbacks* t = Require();
                VariantArg variant = default;
                IntPtr keep = Classify(value, &variant);
                if (keep == IntPtr.Zero) return IntPtr.Zero;
                IntPtr back;
                try { back = ReadBack(&variant); }
                finally { Module.DecRef(keep); }
                if (back == IntPtr.Zero) return IntPtr.Zero;
                return MakeList(NewInt(variant.Code), back);
            }
            catch (Exception e) { Module.Raise(e); return IntPtr.Zero; }
        }

        // One reader slot of group 0 on value, the record in out[0..3]:
        // 0 (length, width, data address), 2 (value), 3 (double bits), 4/5 (lo,
        // mid, hi, flags), 6/8 (value, offset), 7 (value), 9 (ticks), 10 (the 16
        // bytes), 1 (the byte as result). Records a reader accepted are shown as
        // their System value gives them back. The slot's result is returned.
        [UnmanagedCallersOnly]
        public static int StaticRead(int slot, IntPtr value, ulong* output)
        {
            try
            {
                ValueReaders* r = Require()->Readers;
                new Span<ulong>(output, 4).Clear();
                int result;
                switch (slot)
                {
                    case 0:
                    {
                        var view = new StrView { Length = -7, Width = -7, Data = null };
                        result = r->FillStrView(value, &view);
                        output[0] = unchecked((ulong)(long)view.Length);
                        output[1] = unchecked((ulong)(long)view.Width);
                        output[2] = (ulong)view.Data;
                        break;
                    }
                    case 1: result = r->ReadTruth(value); break;
                    case 2: result = r->ReadInteger(value, (long*)output); break;
                    case 3: result = r->ReadDouble(value, (double*)output); break;
                    case 4:
                    case 5:
                    {
                        DecimalRecord record = default;
                        result = slot == 4 ? r->ReadDecimal(value, &record) : r->DecimalTupleToRecord(value, &record);
                        if (result != 0) record = SystemValues.Of(SystemValues.Decimal(record));
                        output[0] = record.Lo;
                        output[1] = record.Mid;
                        output[2] = record.Hi;
                        output[3] = record.Flags;
                        break;
                    }
                    case 6:
                    case 8:
                    {
                        DateTimeRecord record = default;
                        result = slot == 6 ? r->ReadDateTime(value, &record) : r->ReadTime(value, &record);
                        if (result == 1 || result == 2) record = SystemValues.Through(record, result);
                        output[0] = record.Value;
                        output[1] = unchecked((ulong)record.Offset);
                        break;
                    }
                    case 7:
                        result = r->ReadDate(value, output);
                        if (result != 0) output[0] = SystemValues.Of(SystemValues.DateTime(output[0]));
                        break;
                    case 9:
                        result = r->ReadTimeDelta(value, (long*)output);
                        if (result != 0) output[0] = unchecked((ulong)new TimeSpan((long)output[0]).Ticks);
                        break;
                    case 10:
                    {
                        GuidRecord guid = default;
                        new Span<byte>(guid.Bytes, 16).Fill(0xAA);
                        r->ReadGuid(value, &guid);
                        guid = SystemValues.Of(SystemValues.Guid(guid));
                        new Span<byte>(guid.Bytes, 16).CopyTo(new Span<byte>(output, 16));
                        result = 1;
                        break;
                    }
                    default: Fault("no reader slot " + slot); return 0;
                }
                LastStatus = result;
                return result;
            }
            catch (Exception e) { Module.Raise(e); return 0; }
        }

        // One builder slot of group 1, given its raw arguments so that a test can
        // hand the module any record. By slot: 0 (handle a, key b); 1-6 (a as
        // the slot's type; 6 takes a as the bits of a double); 7 (lo a, mid b,
        // hi c, flags d); 8, 9 (value a, offset b); 10 (ticks a); 11 (name data,
        // length a, offset b); 12 (16 bytes at data); 13 (unit a).
        [UnmanagedCallersOnly]
        public static IntPtr StaticBuild(int slot, ulong a, ulong b, ulong c, ulong d, byte* data)
        {
            try
            {
                ValueBuilders* v = Require()->Builders;
                switch (slot)
                {
                    case 0: return v->WrapByRuntimeType(a, b);
                    case 1: return v->BuildBool((byte)a);
                    case 2: return v->BuildInt32(unchecked((int)a));
                    case 3: return v->BuildUInt32(unchecked((uint)a));
                    case 4: return v->BuildInt64(unchecked((long)a));
                    case 5: return v->BuildUInt64(a);
                    case 6: return v->BuildDouble(BitConverter.UInt64BitsToDouble(a));
                    case 7:
                    {
                        var record = new DecimalRecord { Lo = (uint)a, Mid = (uint)b, Hi = (uint)c, Flags = (uint)d };
                        return v->BuildDecimal(&record);
                    }
                    case 8:
                    case 9:
                    {
                        var record = new DateTimeRecord { Value = a, Offset = unchecked((long)b) };
                        return slot == 8 ? v->BuildDateTime(&record) : v->BuildDateTimeOffset(&record);
                    }
                    case 10: return v->BuildTimeSpan(unchecked((long)a));
                    case 11: return v->BuildTimeZone((char*)data, unchecked((int)a), unchecked((long)b));
                    case 12:
                    {
                        if (data == null) return Fault("a Guid needs 16 bytes");
                        GuidRecord guid = default;
                        new ReadOnlySpan<byte>(data, 16).CopyTo(new Span<byte>(guid.Bytes, 16));
                        return v->BuildGuid(&guid);
                    }
                    case 13: return v->BuildChar((ushort)a);
                    default: return Fault("no builder slot " + slot);
                }
            }
            catch (Exception e) { Module.Raise(e); return IntPtr.Zero; }
        }

        // Holds value's buffer through group 2 as managed code does: size, a
        // holder of that size, init, get, use, release when held. output: size,
        // held, length, whether the data pointer was null. The bytes go to copy
        // (up to capacity); fill >= 0 then overwrites every byte in place.
        [UnmanagedCallersOnly]
        public static int StaticHoldBuffer(IntPtr value, int fill, long* output, byte* copy, int capacity)
        {
            try
            {
                BufferHolder* h = Require()->Buffer;
                int size = CheckedHolderSize(h);
                byte* holder = stackalloc byte[size];
                new Span<byte>(holder, size).Fill(0xCD);
                h->Init(holder);
                var view = new ByteArrayView { Held = -7, Length = -7, Data = null };
                int got = h->Get(value, holder, &view);
                output[0] = size;
                output[1] = view.Held;
                output[2] = view.Length;
                output[3] = view.Data == null ? 1 : 0;
                if (got != 0 && view.Length > 0)
                {
                    var bytes = new Span<byte>(view.Data, view.Length);
                    bytes.Slice(0, Math.Min(view.Length, Math.Max(capacity, 0))).CopyTo(new Span<byte>(copy, Math.Max(capacity, 0)));
                    if (fill >= 0) bytes.Fill((byte)fill);
                }
                if (view.Held == 1) h->Release(holder);
                LastStatus = got;
                LastDetail = view.Held;
                return got;
            }
            catch (Exception e) { Module.Raise(e); return 0; }
        }

        // [status, object or None] from try_wrap_by_runtime_type.
        [UnmanagedCallersOnly]
        public static IntPtr StaticTryWrap(ulong handle, ulong typeKey)
        {
            try
            {
                PyStaticCallbacks* t = Require();
                IntPtr untouched = (IntPtr)1;  // must stay as it is for status 0
                IntPtr slot = untouched;
                int status = t->TryWrap->TryWrapByRuntimeType(handle, typeKey, &slot);
                LastStatus = status;
                if (status < 0)
                    return slot != IntPtr.Zero ? Fault("try_wrap left the slot set after a failure") : IntPtr.Zero;
                if (status == 0)
                    return slot != untouched ? Fault("try_wrap wrote the slot for an unknown type")
                                             : MakeList(NewInt(status), NewReferenceToNone());
                if (slot == untouched || slot == IntPtr.Zero) return Fault("try_wrap gave no object for status " + status);
                return MakeList(NewInt(status), slot);
            }
            catch (Exception e) { Module.Raise(e); return IntPtr.Zero; }
        }

        // foreach over a Python iterable: get_iterator, then iterator_next to
        // the end, every item read back. The list of items, or zero (last status 2).
        [UnmanagedCallersOnly]
        public static IntPtr StaticIterate(IntPtr iterable)
        {
            try
            {
                PyStaticCallbacks* t = Require();
                IntPtr iterator = t->Collections->GetIterator(iterable);
                if (iterator == IntPtr.Zero) return IntPtr.Zero;
                var items = new List<IntPtr>();
                try
                {
                    for (;;)
                    {
                        IntPtr item = IntPtr.Zero;
                        VariantArg variant = default;
                        int status = t->Iterator->Next(iterator, &item, &variant);
                        LastStatus = status;
                        if (status == IteratorStep.Exhausted) break;
                        if (status != IteratorStep.Item)
                        {
                            ReleaseAll(items);
                            return IntPtr.Zero;
                        }
                        IntPtr value;
                        try { value = ReadBack(&variant); }
                        finally { Module.DecRef(item); }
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
                finally { Module.DecRef(iterator); }
                return MakeList(items);
            }
            catch (Exception e) { Module.Raise(e); return IntPtr.Zero; }
        }

        // One iterator step: [status, code, item as handed over], or zero with the error.
        [UnmanagedCallersOnly]
        public static IntPtr StaticIteratorStep(IntPtr iterator)
        {
            try
            {
                PyStaticCallbacks* t = Require();
                IntPtr item = IntPtr.Zero;
                var variant = new VariantArg { Code = -1 };
                int status = t->Iterator->Next(iterator, &item, &variant);
                LastStatus = status;
                if (status == IteratorStep.Error) return IntPtr.Zero;
                if (status == IteratorStep.Exhausted) return MakeList(NewInt(status), NewInt(-1), NewReferenceToNone());
                return MakeList(NewInt(status), NewInt(variant.Code), item);
            }
            catch (Exception e) { Module.Raise(e); return IntPtr.Zero; }
        }

        // The integer slots of group 5: 0, 1 (lengths of a list), 2 (pop at
        // arg), 3 (clear), 4, 5 (lengths of a sequence), 7 (length of any object).
        [UnmanagedCallersOnly]
        public static long StaticCollection(int slot, IntPtr target, long arg)
        {
            try
            {
                CollectionSlots* c = Require()->Collections;
                long result;
                switch (slot)
                {
                    case 0: result = c->ListLengthInt32(target); break;
                    case 1: result = c->ListLength(target); break;
                    case 2: result = c->ListPop(target, unchecked((int)arg)); break;
                    case 3: result = c->CallClear(target); break;
                    case 4: result = c->SequenceLengthInt32(target); break;
                    case 5: result = c->SequenceLength(target); break;
                    case 7: result = c->ObjectLengthInt32(target); break;
                    default: Fault("no integer collection slot " + slot); return 0;
                }
                LastStatus = result;
                return result;
            }
            catch (Exception e) { Module.Raise(e); return 0; }
        }

        // get_iterator (group 5 slot 6): the new iterator.
        [UnmanagedCallersOnly]
        public static IntPtr StaticGetIterator(IntPtr target)
        {
            try { return Require()->Collections->GetIterator(target); }
            catch (Exception e) { Module.Raise(e); return IntPtr.Zero; }
        }

        // A list made by managed code (slot 8 when wide is 0, slot 9 when 1):
        // count slots, each stored with store_list_item; item i is first + i.
        [UnmanagedCallersOnly]
        public static IntPtr StaticNewList(int wide, long count, long first)
        {
            try
            {
                PyStaticCallbacks* t = Require();
                IntPtr untouched = (IntPtr)1;
                IntPtr list = untouched;
                IntPtr* items = wide != 0 ? t->Collections->NewList((nint)count, &list)
                                          : t->Collections->NewListInt32(unchecked((int)count), &list);
                if (list == untouched) return Fault("new_list left the list slot unwritten");
                if (list == IntPtr.Zero)
                    return items != null ? Fault("new_list gave items without a list") : IntPtr.Zero;
                bool complete = true;
                for (long i = 0; i < count; i++)
                {
                    IntPtr value = NewInt(first + i);
                    if (value == IntPtr.Zero) { complete = false; break; }
                    t->ListItems->StoreListItem(items, (int)i, value);
                }
                if (!complete)
                {
                    Module.DecRef(list);  // the unset slots are null, which its release skips
                    return IntPtr.Zero;
                }
                return list;
            }
            catch (Exception e) { Module.Raise(e); return IntPtr.Zero; }
        }

        // encode_utf16_units (group 5 slot 10): managed code takes the units of
        // a str as its own string, handed back through the str builder. The unit
        // count is kept as the last detail.
        [UnmanagedCallersOnly]
        public static IntPtr StaticEncodeUtf16(IntPtr text)
        {
            try
            {
                PyStaticCallbacks* t = Require();
                IntPtr bytes = IntPtr.Zero;
                int count = -7;
                char* data = null;
                int ok = t->Collections->EncodeUtf16Units(text, &bytes, &count, &data);
                LastStatus = ok;
                if (ok == 0) return IntPtr.Zero;
                LastDetail = count;
                string units;
                try { units = count > 0 ? new string(data, 0, count) : ""; }  // copied before the bytes go
                finally { Module.DecRef(bytes); }
                return Module.MakeStr(units);
            }
            catch (Exception e) { Module.Raise(e); return IntPtr.Zero; }
        }

        // A list or sequence item as managed code reads it (group 6 slot 0 when
        // sequence is 0, group 7 slot 0 when 1): [code, value read back].
        [UnmanagedCallersOnly]
        public static IntPtr StaticGetItem(int sequence, IntPtr target, long index)
        {
            try
            {
                PyStaticCallbacks* t = Require();
                var variant = new VariantArg { Code = -1 };
                int status = sequence != 0 ? t->SequenceItems->SequenceGetItem(target, unchecked((int)index), &variant)
                                           : t->ListItems->ListGetItem(target, unchecked((int)index), &variant);
                LastStatus = status;
                if (status != ItemStatus.Ok) return IntPtr.Zero;
                IntPtr back;
                try { back = ReadBack(&variant); }
                finally { if (sequence != 0) ReleaseOwnedPayload(&variant); }
                if (back == IntPtr.Zero) return IntPtr.Zero;
                return MakeList(NewInt(variant.Code), back);
            }
            catch (Exception e) { Module.Raise(e); return IntPtr.Zero; }
        }

        // The item slots that consume their item (the driver gives away a
        // reference of its own): group 6 slots 1 set, 2 append, 3 insert,
        // 4 remove, 5 index-contains, 6 index; group 7 slots 1 contains, 2 index.
        [UnmanagedCallersOnly]
        public static long StaticItem(int group, int slot, IntPtr target, long index, IntPtr item)
        {
            try
            {
                PyStaticCallbacks* t = Require();
                ListItemSlots* l = t->ListItems;
                SequenceItemSlots* s = t->SequenceItems;
                int i32 = unchecked((int)index);
                long result;
                switch ((group, slot))
                {
                    case (6, 1): Module.IncRef(item); result = l->ListSetItem(target, i32, item); break;
                    case (6, 2): Module.IncRef(item); result = l->ListAppend(target, item); break;
                    case (6, 3): Module.IncRef(item); result = l->ListInsert(target, i32, item); break;
                    case (6, 4): Module.IncRef(item); result = l->CallRemove(target, item); break;
                    case (6, 5): Module.IncRef(item); result = l->CallIndexContains(target, item); break;
                    case (6, 6): Module.IncRef(item); result = l->CallIndex(target, item); break;
                    case (7, 1): Module.IncRef(item); result = s->SequenceContains(target, item); break;
                    case (7, 2): Module.IncRef(item); result = s->SequenceIndex(target, item); break;
                    default: Fault("no consuming item slot " + group + "." + slot); return 0;
                }
                LastStatus = result;
                return result;
            }
            catch (Exception e) { Module.Raise(e); return 0; }
        }

        // Group 6 slots 8, 9, 10: a list wrapper that owns the handle.
        [UnmanagedCallersOnly]
        public static IntPtr StaticWrapList(int slot, ulong handle)
        {
            try
            {
                ListItemSlots* l = Require()->ListItems;
                switch (slot)
                {
                    case 8: return l->WrapIList(handle);
                    case 9: return l->WrapArrayList(handle);
                    case 10: return l->WrapArray(handle);
                    default: return Fault("no wrap slot " + slot);
                }
            }
            catch (Exception e) { Module.Raise(e); return IntPtr.Zero; }
        }

        // One slot of group 8 on a Python stream. a, b: offset and whence (4),
        // the byte (1), the length (5); buffer and count: the bytes to write (0)
        // or the room to read into (2). raiseFirst: a managed exception is
        // already pending when the slot is called.
        [UnmanagedCallersOnly]
        public static long StaticStream(int slot, IntPtr stream, long a, long b, byte* buffer, int count, int raiseFirst)
        {
            try
            {
                StreamSlots* s = Require()->Stream;
                if (raiseFirst != 0) Module.Raise("System.InvalidOperationException", "pending before");
                long result;
                switch (slot)
                {
                    case 0: result = s->Write(stream, buffer, count); break;
                    case 1: result = s->WriteByte(stream, (byte)a); break;
                    case 2: result = s->ReadInto(stream, buffer, count); break;
                    case 3: result = s->ReadByte(stream); break;
                    case 4: result = s->Seek(stream, a, unchecked((int)b)); break;
                    case 5: result = s->SetLength(stream, a); break;
                    case 6: result = s->Flush(stream); break;
                    case 7: s->Close(stream); result = 0; break;
                    case 8: result = s->Readable(stream); break;
                    case 9: result = s->Writable(stream); break;
                    case 10: result = s->Seekable(stream); break;
                    case 11: result = s->Tell(stream); break;
                    case 12: result = s->Length(stream); break;
                    default: Fault("no stream slot " + slot); return 0;
                }
                LastStatus = result;
                return result;
            }
            catch (Exception e) { Module.Raise(e); return 0; }
        }

        // Stream.CopyTo into a MemoryStream: readinto in chunks until a read
        // gives 0, then the bytes (a bytearray); zero with the error (last status -1).
        [UnmanagedCallersOnly]
        public static IntPtr StaticStreamReadAll(IntPtr stream, int chunk)
        {
            try
            {
                StreamSlots* s = Require()->Stream;
                if (chunk <= 0) return Fault("chunk must be positive");
                var buffer = new byte[chunk];
                var data = new MemoryStream();
                for (;;)
                {
                    int got;
                    fixed (byte* room = buffer) got = s->ReadInto(stream, room, chunk);
                    LastStatus = got;
                    if (got < 0) return IntPtr.Zero;
                    if (got > chunk) return Fault("readinto reported " + got + " bytes read into " + chunk);
                    if (got == 0) break;
                    data.Write(buffer, 0, got);
                }
                return Module.MakeBytes(new ReadOnlySpan<byte>(data.GetBuffer(), 0, (int)data.Length));
            }
            catch (Exception e) { Module.Raise(e); return IntPtr.Zero; }
        }

        // Stream.Write of count bytes in chunks, then Flush: the bytes written, or -1.
        [UnmanagedCallersOnly]
        public static long StaticStreamWriteAll(IntPtr stream, byte* bytes, int count, int chunk)
        {
            try
            {
                StreamSlots* s = Require()->Stream;
                if (chunk <= 0)
                {
                    Fault("chunk must be positive");
                    return -1;
                }
                long total = 0;
                while (total < count)
                {
                    int step = (int)Math.Min(chunk, count - total);
                    int wrote = s->Write(stream, bytes + total, step);
                    LastStatus = wrote;
                    if (wrote < 0) return -1;
                    if (wrote == 0) break;
                    total += wrote;
                }
                return s->Flush(stream) < 0 ? -1 : total;
            }
            catch (Exception e) { Module.Raise(e); return -1; }
        }
    }
}
