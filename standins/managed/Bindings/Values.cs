// Each kind's conversion between what crosses the boundary (a register value
// or a record) and the .NET value a property keeps. Python objects are never
// kept: a value that only exists as a Python object is read into a .NET value
// during the call, or not kept at all.
using System.Runtime.CompilerServices;
using System;

namespace Zelmio.Tolmar.Interop
{
    // The bytes of a record whose layout belongs to a sibling package (Color, RectangleF).
    public sealed class OpaqueRecord
    {
        public readonly char Kind;
        public readonly byte[] Bytes;
        public OpaqueRecord(char kind, byte[] bytes) { Kind = kind; Bytes = bytes; }
    }

    public static unsafe class Values
    {
        const ulong TicksMask = (1UL << 62) - 1;

        // The .NET value of one argument.
        [MethodImpl(MethodImplOptions.AggressiveOptimization)]
        public static object From(char kind, Raw a)
        {
            switch (kind)
            {
                case MKind.Int32:
                case MKind.Enum: return (int)(long)a.Bits;
                case MKind.Int64: return (long)a.Bits;
                case MKind.UInt16: return (ushort)a.Bits;
                case MKind.Char: return (char)a.Bits;
                case MKind.UInt32: return (uint)a.Bits;
                case MKind.Boolean: return (a.Bits & 0xFF) != 0;
                case MKind.Double: return a.Real;
                case MKind.Single: return (float)a.Real;
                case MKind.String: return Text.Of((StrView*)a.Ptr);
                case MKind.ByteArray: return BytesOf((ByteArrayView*)a.Ptr);
                case MKind.DateTime: return DateTimeOf(a.Bits);
                case MKind.Guid:
                    return a.Ptr == null ? Guid.Empty : new Guid(new ReadOnlySpan<byte>(((GuidRecord*)a.Ptr)->Bytes, 16));
                case MKind.Color: return Opaque(kind, a.Ptr, MKind.ColorSize);
                case MKind.RectangleF: return Opaque(kind, a.Ptr, MKind.RectangleSize);
                case MKind.Class:
                case MKind.PrinterSettings: return a.Bits == 0 ? null : Handles.Get(a.Bits);
                case MKind.Interface:
                {
                    var r = (ObjectRef*)a.Ptr;
                    return r == null || r->Handle == 0 ? null : Handles.Get(r->Handle);
                }
                case MKind.Stream:
                {
                    var arg = (HandleArg*)a.Ptr;
                    if (arg != null && arg->Kind == HandleArgKind.PythonObject && arg->Object != IntPtr.Zero)
                        return new PythonStream(arg->Object);  // lives only for this call
                    return arg == null || arg->Kind != HandleArgKind.Managed || arg->Handle == 0 ? null : Handles.Get(arg->Handle);
                }
                case MKind.ArrayList:
                case MKind.Array:
                {
                    var arg = (HandleArg*)a.Ptr;
                    return arg == null || arg->Kind != HandleArgKind.Managed || arg->Handle == 0 ? null : Handles.Get(arg->Handle);
                }
                case MKind.Object: return FromVariant((VariantArg*)a.Ptr);
                default: return null;
            }
        }

        // The bits Result would return for the value From reads from a, for
        // the kinds that travel in a register; false for the others.
        [MethodImpl(MethodImplOptions.AggressiveOptimization)]
        public static bool RegisterBits(char kind, Raw a, out ulong bits)
        {
            switch (kind)
            {
                case MKind.Int32:
                case MKind.Enum: bits = (ulong)(long)(int)(long)a.Bits; return true;
                case MKind.Int64: bits = a.Bits; return true;
                case MKind.UInt16: bits = (ushort)a.Bits; return true;
                case MKind.Char: bits = (char)a.Bits; return true;
                case MKind.UInt32: bits = (uint)a.Bits; return true;
                case MKind.Boolean: bits = (a.Bits & 0xFF) != 0 ? 1UL : 0UL; return true;
                case MKind.Double: bits = a.Bits; return true;
                case MKind.Single: bits = (ulong)BitConverter.DoubleToInt64Bits((float)a.Real); return true;
                default: bits = 0; return false;
            }
        }

        // Int32 and enum values are both kept as int.
        public static bool SameRegisterKind(char a, char b) =>
            a == b || (a == MKind.Int32 || a == MKind.Enum) && (b == MKind.Int32 || b == MKind.Enum);

        static byte[] BytesOf(ByteArrayView* view)
        {
            if (view == null || view->Length < 0) return null;
            if (view->Length == 0 || view->Data == null) return System.Array.Empty<byte>();
            return new ReadOnlySpan<byte>(view->Data, view->Length).ToArray();
        }

        static OpaqueRecord Opaque(char kind, void* record, int size) =>
            record == null ? null : new OpaqueRecord(kind, new ReadOnlySpan<byte>(record, size).ToArray());

        // The module's 64-bit DateTime: ticks, and the kind in bits 62-63.
        public static DateTime DateTimeOf(ulong bits)
        {
            ulong kind = bits >> 62;
            return new DateTime((long)(bits & TicksMask), kind == 1 ? DateTimeKind.Utc : kind >= 2 ? DateTimeKind.Local : DateTimeKind.Unspecified);
        }

        public static ulong BitsOf(DateTime value)
        {
            ulong kind = value.Kind == DateTimeKind.Utc ? 1UL : value.Kind == DateTimeKind.Local ? 2UL : 0UL;
            return (ulong)value.Ticks | kind << 62;
        }

        // A VariantArg's value: managed objects by their handle, the plain
        // Python values read through the module's readers; anything else is
        // not kept.
        static object FromVariant(VariantArg* v)
        {
            if (v == null) return null;
            switch (v->Code)
            {
                case VariantCode.Object:
                case VariantCode.Struct:
                    return v->Handle == 0 ? null : Handles.Get(v->Handle);
                case VariantCode.Str:
                case VariantCode.Bool:
                case VariantCode.Int:
                case VariantCode.Float:
                    break;
                default:
                    return null;
            }
            var statics = Module.Static;
            if (statics == null || statics->Readers == null)
            {
                Faults.Record("no SetPyStaticCallbacks before an Object argument was read");
                return null;
            }
            ValueReaders* read = statics->Readers;
            switch (v->Code)
            {
                case VariantCode.Str:
                {
                    StrView view = default;
                    if (read->FillStrView(v->Object, &view) == 0) throw new PythonErrorPending();
                    return Text.Of(&view);
                }
                case VariantCode.Bool:
                    return read->ReadTruth(v->Object) != 0;
                case VariantCode.Int:
                {
                    long number;
                    int status = read->ReadInteger(v->Object, &number);
                    if (status == 0) throw new PythonErrorPending();
                    return status == 1 ? (int)number : status == 2 ? number : (object)(ulong)number;
                }
                default:
                {
                    double number;
                    if (read->ReadDouble(v->Object, &number) == 0) throw new PythonErrorPending();
                    return number;
                }
            }
        }

        // A value kept for an Object property, back as a new Python object.
        static IntPtr ToPython(object value)
        {
            if (value == null) return IntPtr.Zero;
            if (value is string text) return Module.MakeStr(text);
            var statics = Module.Static;
            if (statics == null || statics->Builders == null)
            {
                Faults.Record("no SetPyStaticCallbacks before an Object result was built");
                return IntPtr.Zero;
            }
            ValueBuilders* build = statics->Builders;
            switch (value)
            {
                case bool b: return build->BuildBool((byte)(b ? 1 : 0));
                case int i: return build->BuildInt32(i);
                case long l: return build->BuildInt64(l);
                case ulong u: return build->BuildUInt64(u);
                case double d: return build->BuildDouble(d);
                // The builder takes the handle over, and releases it when the type is unknown.
                default: return build->WrapByRuntimeType(Handles.New(value), Handles.TypeKeyOf(value));
            }
        }

        // The result of a getter (found: the value its setter kept) or the
        // default of a method result, as register bits; records go to output.
        [MethodImpl(MethodImplOptions.AggressiveOptimization)]
        public static ulong Result(Member m, bool found, object value, void* output)
        {
            if (!found) value = null;
            switch (m.Result)
            {
                case MKind.Void: return 0;
                case MKind.Int32:
                case MKind.Enum: return value is int i ? (ulong)(long)i : 0;
                case MKind.Int64: return value is long l ? (ulong)l : 0;
                case MKind.UInt16: return value is ushort h ? h : 0UL;
                case MKind.Char: return value is char c ? c : 0UL;
                case MKind.UInt32: return value is uint u ? u : 0UL;
                case MKind.Boolean: return value is bool b && b ? 1UL : 0UL;
                case MKind.Double: return value is double d ? (ulong)BitConverter.DoubleToInt64Bits(d) : 0;
                case MKind.Single: return value is float f ? (ulong)BitConverter.DoubleToInt64Bits(f) : 0;
                case MKind.String: return value is string s ? (ulong)(long)Module.MakeStr(s) : 0;
                case MKind.ByteArray: return value is byte[] bytes ? (ulong)(long)Module.MakeBytes(bytes) : 0;
                case MKind.Object: return (ulong)(long)ToPython(value);
                case MKind.Class:
                    if (found) return Handles.New(value);
                    return m.ResultClass == null ? 0 : Handles.New(Activator.CreateInstance(m.ResultClass));
                case MKind.PrinterSettings:
                case MKind.Array:
                    return Handles.New(value);
            }
            if (output == null)
            {
                Faults.Record(m.Owner.Name + "." + m.Name + " without a result buffer");
                return 0;
            }
            switch (m.Result)
            {
                case MKind.DateTime:
                    *(DateTimeRecord*)output = new DateTimeRecord { Value = value is DateTime t ? BitsOf(t) : 0 };
                    break;
                case MKind.Guid:
                    if (!(value is Guid g) || !g.TryWriteBytes(new Span<byte>(output, 16)))
                        new Span<byte>(output, 16).Clear();
                    break;
                case MKind.Color:
                case MKind.RectangleF:
                {
                    var record = new Span<byte>(output, m.Result == MKind.Color ? MKind.ColorSize : MKind.RectangleSize);
                    record.Clear();
                    if (value is OpaqueRecord kept && kept.Kind == m.Result) kept.Bytes.CopyTo(record);
                    break;
                }
                case MKind.ArrayList:
                case MKind.Stream:
                {
                    var result = new ObjectResult();
                    if (value != null)
                    {
                        result.Kind = ObjectResultKind.RuntimeType;
                        result.Managed = new TypedHandle { Handle = Handles.New(value), TypeKey = Handles.TypeKeyOf(value) };
                    }
                    *(ObjectResult*)output = result;
                    break;
                }
                case MKind.Interface:
                    *(TypedHandle*)output = value == null ? default
                        : new TypedHandle { Handle = Handles.New(value), TypeKey = Handles.TypeKeyOf(value) };
                    break;
            }
            return 0;
        }
    }
}
