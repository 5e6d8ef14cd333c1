// Mirrors of the records in host/boundary_records.h. Layouts are explicit so
// that a change on either side shows up in the layout test, not as corruption.
using System;
using System.Runtime.InteropServices;

namespace Zelmio.Tolmar.Interop
{
    [StructLayout(LayoutKind.Explicit, Size = 16)]
    public unsafe struct StrView
    {
        [FieldOffset(0)] public int Length;  // code points; -1 stands for None
        [FieldOffset(4)] public int Width;   // 1, 2 or 4
        [FieldOffset(8)] public void* Data;
    }

    public static class ObjectKind { public const int Ref = 0, Struct = 1; }

    [StructLayout(LayoutKind.Explicit, Size = 16)]
    public struct ObjectRef
    {
        [FieldOffset(0)] public int Kind;
        [FieldOffset(4)] public int Padding;
        [FieldOffset(8)] public ulong Handle;
    }

    [StructLayout(LayoutKind.Explicit, Size = 16)]
    public struct TypedHandle
    {
        [FieldOffset(0)] public ulong Handle;
        [FieldOffset(8)] public ulong TypeKey;
    }

    public static class ObjectResultKind { public const int DeclaredType = 0, RuntimeType = 1, PythonObject = 2; }

    [StructLayout(LayoutKind.Explicit, Size = 24)]
    public struct ObjectResult
    {
        [FieldOffset(0)] public int Kind;
        [FieldOffset(4)] public int Padding;
        [FieldOffset(8)] public TypedHandle Managed;
        [FieldOffset(8)] public IntPtr Object;
    }

    [StructLayout(LayoutKind.Explicit, Size = 16)]
    public unsafe struct ByteArrayView
    {
        [FieldOffset(0)] public int Held;
        [FieldOffset(4)] public int Length;  // -1 stands for None
        [FieldOffset(8)] public void* Data;
    }

    public static class VariantCode
    {
        public const int None = 0, Object = 1, Struct = 2, Str = 3, Bytes = 4, Bool = 5, Int = 6,
            Float = 7, Decimal = 8, DecimalTuple = 9, DateTime = 10, Date = 11, Time = 12,
            TimeDelta = 13, Uuid = 14, List = 15, Tuple = 16;
    }

    [StructLayout(LayoutKind.Explicit, Size = 16)]
    public struct VariantArg
    {
        [FieldOffset(0)] public int Code;
        [FieldOffset(4)] public int Padding;
        [FieldOffset(8)] public ulong Handle;   // codes 1 and 2
        [FieldOffset(8)] public IntPtr Object;  // other codes, borrowed
    }

    public static class HandleArgKind { public const int Managed = 0, PythonObject = 2, PythonSequence = 3; }

    // ArrayArg and StreamArg share this layout.
    [StructLayout(LayoutKind.Explicit, Size = 16)]
    public struct HandleArg
    {
        [FieldOffset(0)] public int Kind;
        [FieldOffset(4)] public int Padding;
        [FieldOffset(8)] public ulong Handle;   // kind 0; 0 for None
        [FieldOffset(8)] public IntPtr Object;  // kinds 2 and 3, borrowed
    }

    [StructLayout(LayoutKind.Explicit, Size = 16)]
    public struct DateTimeRecord
    {
        [FieldOffset(0)] public ulong Value;  // kind in bits 62-63, ticks below
        [FieldOffset(8)] public long Offset;  // UTC offset in ticks
    }

    [StructLayout(LayoutKind.Explicit, Size = 16)]
    public struct DecimalRecord
    {
        [FieldOffset(0)] public uint Lo;
        [FieldOffset(4)] public uint Mid;
        [FieldOffset(8)] public uint Hi;
        [FieldOffset(12)] public uint Flags;  // scale in bits 16-23, sign in bit 31
    }

    [StructLayout(LayoutKind.Explicit, Size = 16)]
    public unsafe struct GuidRecord
    {
        [FieldOffset(0)] public fixed byte Bytes[16];  // uuid.UUID.bytes_le order
    }

    [StructLayout(LayoutKind.Explicit, Size = 24)]
    public unsafe struct PyObjApiCallbacks
    {
        [FieldOffset(0)] public delegate* unmanaged<IntPtr> ReturnNone;
        [FieldOffset(8)] public delegate* unmanaged<IntPtr, void> IncRef;
        [FieldOffset(16)] public delegate* unmanaged<IntPtr, void> DecRef;
    }

    // The module's static callback table: nine pointers to groups of slots.
    [StructLayout(LayoutKind.Explicit, Size = 72)]
    public unsafe struct PyStaticCallbacks
    {
        [FieldOffset(0)] public ValueReaders* Readers;
        [FieldOffset(8)] public ValueBuilders* Builders;
        [FieldOffset(16)] public BufferHolder* Buffer;
        [FieldOffset(24)] public TryWrap* TryWrap;
        [FieldOffset(32)] public IteratorSlots* Iterator;
        [FieldOffset(40)] public CollectionSlots* Collections;
        [FieldOffset(48)] public ListItemSlots* ListItems;
        [FieldOffset(56)] public SequenceItemSlots* SequenceItems;
        [FieldOffset(64)] public StreamSlots* Stream;
    }

    [StructLayout(LayoutKind.Explicit, Size = 88)]
    public unsafe struct ValueReaders
    {
        [FieldOffset(0)] public delegate* unmanaged<IntPtr, StrView*, int> FillStrView;
        [FieldOffset(8)] public delegate* unmanaged<IntPtr, byte> ReadTruth;
        [FieldOffset(16)] public delegate* unmanaged<IntPtr, long*, int> ReadInteger;
        [FieldOffset(24)] public delegate* unmanaged<IntPtr, double*, int> ReadDouble;
        [FieldOffset(32)] public delegate* unmanaged<IntPtr, DecimalRecord*, int> ReadDecimal;
        [FieldOffset(40)] public delegate* unmanaged<IntPtr, DecimalRecord*, int> DecimalTupleToRecord;
        [FieldOffset(48)] public delegate* unmanaged<IntPtr, DateTimeRecord*, int> ReadDateTime;
        [FieldOffset(56)] public delegate* unmanaged<IntPtr, ulong*, int> ReadDate;
        [FieldOffset(64)] public delegate* unmanaged<IntPtr, DateTimeRecord*, int> ReadTime;
        [FieldOffset(72)] public delegate* unmanaged<IntPtr, long*, int> ReadTimeDelta;
        [FieldOffset(80)] public delegate* unmanaged<IntPtr, GuidRecord*, void> ReadGuid;
    }

    [StructLayout(LayoutKind.Explicit, Size = 112)]
    public unsafe struct ValueBuilders
    {
        [FieldOffset(0)] public delegate* unmanaged<ulong, ulong, IntPtr> WrapByRuntimeType;
        [FieldOffset(8)] public delegate* unmanaged<byte, IntPtr> BuildBool;
        [FieldOffset(16)] public delegate* unmanaged<int, IntPtr> BuildInt32;
        [FieldOffset(24)] public delegate* unmanaged<uint, IntPtr> BuildUInt32;
        [FieldOffset(32)] public delegate* unmanaged<long, IntPtr> BuildInt64;
        [FieldOffset(40)] public delegate* unmanaged<ulong, IntPtr> BuildUInt64;
        [FieldOffset(48)] public delegate* unmanaged<double, IntPtr> BuildDouble;
        [FieldOffset(56)] public delegate* unmanaged<DecimalRecord*, IntPtr> BuildDecimal;
        [FieldOffset(64)] public delegate* unmanaged<DateTimeRecord*, IntPtr> BuildDateTime;
        [FieldOffset(72)] public delegate* unmanaged<DateTimeRecord*, IntPtr> BuildDateTimeOffset;
        [FieldOffset(80)] public delegate* unmanaged<long, IntPtr> BuildTimeSpan;
        [FieldOffset(88)] public delegate* unmanaged<char*, int, long, IntPtr> BuildTimeZone;
        [FieldOffset(96)] public delegate* unmanaged<GuidRecord*, IntPtr> BuildGuid;
        [FieldOffset(104)] public delegate* unmanaged<ushort, IntPtr> BuildChar;
    }

    [StructLayout(LayoutKind.Explicit, Size = 32)]
    public unsafe struct BufferHolder
    {
        [FieldOffset(0)] public delegate* unmanaged<int> Size;
        [FieldOffset(8)] public delegate* unmanaged<void*, void> Init;
        [FieldOffset(16)] public delegate* unmanaged<IntPtr, void*, ByteArrayView*, int> Get;
        [FieldOffset(24)] public delegate* unmanaged<void*, void> Release;
    }

    [StructLayout(LayoutKind.Explicit, Size = 8)]
    public unsafe struct TryWrap
    {
        [FieldOffset(0)] public delegate* unmanaged<ulong, ulong, IntPtr*, int> TryWrapByRuntimeType;
    }

    public static class IteratorStep { public const int Item = 0, Exhausted = 1, Error = 2; }

    [StructLayout(LayoutKind.Explicit, Size = 8)]
    public unsafe struct IteratorSlots
    {
        [FieldOffset(0)] public delegate* unmanaged<IntPtr, IntPtr*, VariantArg*, int> Next;
    }

    [StructLayout(LayoutKind.Explicit, Size = 88)]
    public unsafe struct CollectionSlots
    {
        [FieldOffset(0)] public delegate* unmanaged<IntPtr, int> ListLengthInt32;
        [FieldOffset(8)] public delegate* unmanaged<IntPtr, nint> ListLength;
        [FieldOffset(16)] public delegate* unmanaged<IntPtr, int, int> ListPop;
        [FieldOffset(24)] public delegate* unmanaged<IntPtr, int> CallClear;
        [FieldOffset(32)] public delegate* unmanaged<IntPtr, int> SequenceLengthInt32;
        [FieldOffset(40)] public delegate* unmanaged<IntPtr, nint> SequenceLength;
        [FieldOffset(48)] public delegate* unmanaged<IntPtr, IntPtr> GetIterator;
        [FieldOffset(56)] public delegate* unmanaged<IntPtr, int> ObjectLengthInt32;
        [FieldOffset(64)] public delegate* unmanaged<int, IntPtr*, IntPtr*> NewListInt32;
        [FieldOffset(72)] public delegate* unmanaged<nint, IntPtr*, IntPtr*> NewList;
        [FieldOffset(80)] public delegate* unmanaged<IntPtr, IntPtr*, int*, char**, int> EncodeUtf16Units;
    }

    public static class ItemStatus { public const int Ok = 0, Error = -1, IndexError = -2; }

    [StructLayout(LayoutKind.Explicit, Size = 88)]
    public unsafe struct ListItemSlots
    {
        [FieldOffset(0)] public delegate* unmanaged<IntPtr, int, VariantArg*, int> ListGetItem;
        [FieldOffset(8)] public delegate* unmanaged<IntPtr, int, IntPtr, int> ListSetItem;
        [FieldOffset(16)] public delegate* unmanaged<IntPtr, IntPtr, nint> ListAppend;
        [FieldOffset(24)] public delegate* unmanaged<IntPtr, int, IntPtr, int> ListInsert;
        [FieldOffset(32)] public delegate* unmanaged<IntPtr, IntPtr, int> CallRemove;
        [FieldOffset(40)] public delegate* unmanaged<IntPtr, IntPtr, int> CallIndexContains;
        [FieldOffset(48)] public delegate* unmanaged<IntPtr, IntPtr, int> CallIndex;
        [FieldOffset(56)] public delegate* unmanaged<IntPtr*, int, IntPtr, void> StoreListItem;
        [FieldOffset(64)] public delegate* unmanaged<ulong, IntPtr> WrapIList;
        [FieldOffset(72)] public delegate* unmanaged<ulong, IntPtr> WrapArrayList;
        [FieldOffset(80)] public delegate* unmanaged<ulong, IntPtr> WrapArray;
    }

    [StructLayout(LayoutKind.Explicit, Size = 24)]
    public unsafe struct SequenceItemSlots
    {
        [FieldOffset(0)] public delegate* unmanaged<IntPtr, int, VariantArg*, int> SequenceGetItem;
        [FieldOffset(8)] public delegate* unmanaged<IntPtr, IntPtr, int> SequenceContains;
        [FieldOffset(16)] public delegate* unmanaged<IntPtr, IntPtr, int> SequenceIndex;
    }

    [StructLayout(LayoutKind.Explicit, Size = 104)]
    public unsafe struct StreamSlots
    {
        [FieldOffset(0)] public delegate* unmanaged<IntPtr, byte*, int, int> Write;
        [FieldOffset(8)] public delegate* unmanaged<IntPtr, byte, int> WriteByte;
        [FieldOffset(16)] public delegate* unmanaged<IntPtr, byte*, int, int> ReadInto;
        [FieldOffset(24)] public delegate* unmanaged<IntPtr, int> ReadByte;
        [FieldOffset(32)] public delegate* unmanaged<IntPtr, long, int, long> Seek;
        [FieldOffset(40)] public delegate* unmanaged<IntPtr, long, int> SetLength;
        [FieldOffset(48)] public delegate* unmanaged<IntPtr, int> Flush;
        [FieldOffset(56)] public delegate* unmanaged<IntPtr, void> Close;
        [FieldOffset(64)] public delegate* unmanaged<IntPtr, int> Readable;
        [FieldOffset(72)] public delegate* unmanaged<IntPtr, int> Writable;
        [FieldOffset(80)] public delegate* unmanaged<IntPtr, int> Seekable;
        [FieldOffset(88)] public delegate* unmanaged<IntPtr, long> Tell;
        [FieldOffset(96)] public delegate* unmanaged<IntPtr, long> Length;
    }

    // What the layout test compares with the native header: name, size and
    // the offset of every field, in declaration order.
    public static class RecordLayouts
    {
        public static readonly Type[] All =
        {
            typeof(StrView), typeof(ObjectRef), typeof(TypedHandle), typeof(ObjectResult),
            typeof(ByteArrayView), typeof(VariantArg), typeof(HandleArg), typeof(DateTimeRecord),
            typeof(DecimalRecord), typeof(GuidRecord), typeof(PyObjApiCallbacks), typeof(PyStaticCallbacks),
            typeof(ValueReaders), typeof(ValueBuilders), typeof(BufferHolder), typeof(TryWrap),
            typeof(IteratorSlots), typeof(CollectionSlots), typeof(ListItemSlots), typeof(SequenceItemSlots),
            typeof(StreamSlots),
        };

        // "Name size field=offset,field=offset;..." for every record.
        public static string Describe()
        {
            var text = new System.Text.StringBuilder();
            foreach (Type t in All)
            {
                if (text.Length > 0) text.Append(';');
                int size = (int)typeof(System.Runtime.CompilerServices.Unsafe).GetMethod("SizeOf").MakeGenericMethod(t).Invoke(null, null);
                text.Append(t.Name).Append(' ').Append(size).Append(' ');
                bool first = true;
                foreach (var f in t.GetFields(System.Reflection.BindingFlags.Public | System.Reflection.BindingFlags.Instance))
                {
                    var at = (FieldOffsetAttribute)Attribute.GetCustomAttribute(f, typeof(FieldOffsetAttribute));
                    if (!first) text.Append(',');
                    text.Append(f.Name).Append('=').Append(at.Value);
                    first = false;
                }
            }
            return text.ToString();
        }
    }
}
