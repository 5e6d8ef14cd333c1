// One element type of the typed arrays, iterators, array arguments and item
// fetchers (the generated Elements class holds all of them), and how one of
// its values crosses the boundary each way:
//
//   kind     from a fetcher (native form)   as an entry argument   back to the module
//   Class    64-bit handle                  handle                 new handle
//   Double   double                         -                      the double's bits
//   PointF   float x, y                     -                      -
//   String   StrView                        StrView address        new reference (str or None)
//   Int64    -                              int64                  int64
using System;
using System.Globalization;
using Zelmio.Tolmar.Interop;

namespace Zelmio.Tolmar.Generic
{
    public enum ElementKind { Class, Double, PointF, String, Int64 }

    public sealed unsafe class ElementType
    {
        public readonly string Name;
        public readonly ElementKind Kind;
        public readonly Type Type;
        public readonly int Position;  // -1: no fetchers
        public readonly Type ArrayType;

        public ElementType(string name, ElementKind kind, Type type, int position)
        {
            Name = name;
            Kind = kind;
            Type = type;
            Position = position;
            ArrayType = type.MakeArrayType();
        }

        public override string ToString() => Name;

        // Bytes a fetcher writes.
        public const int NativeSize = 16;

        // The value of a fetcher's output.
        public object FromNative(void* native)
        {
            switch (Kind)
            {
                case ElementKind.Class: return Handles.Get(*(ulong*)native);
                case ElementKind.Double: return *(double*)native;
                case ElementKind.PointF: return new System.Drawing.PointF(((float*)native)[0], ((float*)native)[1]);
                case ElementKind.String: return Text.Of((StrView*)native);
                default: return *(long*)native;
            }
        }

        // The value of an entry argument (64 bits).
        public object FromArgument(ulong raw)
        {
            switch (Kind)
            {
                case ElementKind.Class: return raw == 0 ? null : Handles.Get(raw) ?? throw new NullReferenceException();
                case ElementKind.String: return Text.Of((StrView*)raw);
                case ElementKind.Double: return BitConverter.Int64BitsToDouble((long)raw);
                default: return (long)raw;
            }
        }

        public string DescribeArgument(ulong raw) => Kind switch
        {
            ElementKind.Class => Arg.Handle(raw),
            ElementKind.String => Arg.Str((StrView*)raw),
            _ => Arg.Int((long)raw),
        };

        // An element handed to the module: a new handle, bits, or a new
        // reference (PythonErrorPending when the builder failed).
        public ulong ToModule(object value)
        {
            switch (Kind)
            {
                case ElementKind.Class: return Handles.New(value);
                case ElementKind.Double: return (ulong)BitConverter.DoubleToInt64Bits(Convert.ToDouble(value, CultureInfo.InvariantCulture));
                case ElementKind.Int64: return (ulong)Convert.ToInt64(value, CultureInfo.InvariantCulture);
                case ElementKind.String:
                {
                    IntPtr built;
                    if (value == null)
                    {
                        built = Module.None();
                        Module.IncRef(built);
                    }
                    else built = Module.MakeStr((string)value);
                    if (built == IntPtr.Zero) throw new PythonErrorPending();
                    return (ulong)(long)built;
                }
                default: throw new NotSupportedException("no " + Name + " element goes back to Python");
            }
        }

        // Elements compare by identity (classes) or value.
        public bool Same(object a, object b) => Kind == ElementKind.Class ? ReferenceEquals(a, b) : Equals(a, b);

        // A fetcher's output as the call log shows it.
        public string DescribeNative(void* native)
        {
            switch (Kind)
            {
                case ElementKind.Class: return Arg.Handle(*(ulong*)native);
                case ElementKind.Double: return Arg.Quote(Entry.PrintfG17(*(double*)native));
                case ElementKind.PointF:
                    return Arg.Quote("(" + Entry.PrintfG17(((float*)native)[0]) + ", " + Entry.PrintfG17(((float*)native)[1]) + ")");
                case ElementKind.String: return Arg.Str((StrView*)native);
                default: return Arg.Int(*(long*)native);
            }
        }
    }
}
