// The member entries of the generated classes (constructors, methods, getters,
// setters, static fields). A generated entry has the blittable shape the
// module calls and one line: it hands its descriptor and raw arguments to one
// of the Entry helpers here, which log the call, apply a scripted outcome and
// do the member's plain work. A constructor makes an object of its class,
// setters keep what they are given, getters return it (or a default; a
// class-typed getter a new object of the declared class), methods return
// defaults.
using System.Globalization;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;
using System;

namespace Zelmio.Tolmar.Interop
{
    // How a value of one managed type crosses the boundary: one letter per kind,
    // generated from the table the descriptors are spelled from (Kinds.gen.cs).
    public static partial class MKind
    {
        // Sizes of the opaque records; their contents belong to a sibling package.
        public const int ColorSize = 8, RectangleSize = 32;
    }

    public enum Role { Constructor, Method, StaticMethod, Getter, Setter, StaticGetter, StaticSetter }

    // One argument as it arrived: its register bits or its pointer. Which one,
    // and what it means, follows from the descriptor's kind.
    [StructLayout(LayoutKind.Sequential)]
    public readonly unsafe struct Raw
    {
        public readonly ulong Bits;
        public readonly void* Ptr;

        Raw(ulong bits, void* ptr) { Bits = bits; Ptr = ptr; }

        public static Raw Of(int v) => new Raw((ulong)(long)v, null);
        public static Raw Of(long v) => new Raw((ulong)v, null);
        public static Raw Of(ushort v) => new Raw(v, null);
        public static Raw Of(uint v) => new Raw(v, null);
        public static Raw Of(byte v) => new Raw(v, null);
        public static Raw Of(ulong v) => new Raw(v, null);
        public static Raw Of(double v) => new Raw((ulong)BitConverter.DoubleToInt64Bits(v), null);
        public static Raw Of(float v) => Of((double)v);
        public static Raw Of(void* p) => new Raw(0, p);

        public double Real => BitConverter.Int64BitsToDouble((long)Bits);
    }


    public sealed class Member
    {
        public readonly ClassEntries Owner;
        public readonly string Name;
        public readonly Role Role;
        public readonly char Result;
        public readonly string Params;
        public readonly string Property;   // getters and setters: the managed property name
        public readonly Type ResultClass;  // Class results: the declared class
        public readonly int Secret;        // a bit per parameter never logged or kept
        // The element type of each E[] parameter (null for the others), or null.
        public readonly Zelmio.Tolmar.Generic.ElementType[] Arrays;

        // kinds: the result kind, then one letter per parameter.
        public Member(ClassEntries owner, string name, Role role, string kinds, Type resultClass, int secret,
                      Zelmio.Tolmar.Generic.ElementType[] arrays = null)
        {
            Arrays = arrays;
            Owner = owner;
            Name = name;
            Role = role;
            Result = kinds[0];
            Params = kinds.Substring(1);
            ResultClass = resultClass;
            Secret = secret;
            // Interned: a getter and its setter find the value by the same string.
            if (role >= Role.Getter) Property = string.Intern(name.Substring(name.IndexOf('_') + 1));
        }

        public bool IsStatic => Role == Role.Constructor || Role == Role.StaticMethod || Role >= Role.StaticGetter;

        public bool IsSecret(int parameter) => (Secret >> parameter & 1) != 0;
    }

    public static unsafe class Entry
    {
        public static ulong H(Member m, ulong self, ReadOnlySpan<Raw> a) => Run(m, self, a, null);
        public static int I32(Member m, ulong self, ReadOnlySpan<Raw> a) => (int)Run(m, self, a, null);
        public static long I64(Member m, ulong self, ReadOnlySpan<Raw> a) => (long)Run(m, self, a, null);
        public static ushort U16(Member m, ulong self, ReadOnlySpan<Raw> a) => (ushort)Run(m, self, a, null);
        public static uint U32(Member m, ulong self, ReadOnlySpan<Raw> a) => (uint)Run(m, self, a, null);
        public static byte U8(Member m, ulong self, ReadOnlySpan<Raw> a) => (byte)Run(m, self, a, null);
        public static double F64(Member m, ulong self, ReadOnlySpan<Raw> a) =>
            BitConverter.Int64BitsToDouble((long)Run(m, self, a, null));
        public static float F32(Member m, ulong self, ReadOnlySpan<Raw> a) =>
            (float)BitConverter.Int64BitsToDouble((long)Run(m, self, a, null));
        public static IntPtr Ptr(Member m, ulong self, ReadOnlySpan<Raw> a) => (IntPtr)(long)Run(m, self, a, null);
        public static void V(Member m, ulong self, ReadOnlySpan<Raw> a) => Run(m, self, a, null);
        // Record results go to the caller's buffer.
        public static void Rec(Member m, ulong self, void* output, ReadOnlySpan<Raw> a) => Run(m, self, a, output);

        // The result as register bits (a double's bits for Double and Single).
        [MethodImpl(MethodImplOptions.AggressiveOptimization)]
        static ulong Run(Member m, ulong self, ReadOnlySpan<Raw> args, void* output)
        {
            try
            {
                if (Calls.Logging) Calls.Log(m.Owner.Name, m.Name, Describe(m, self, args));
                // The items of a Python list or sequence are read before the member runs.
                Zelmio.Tolmar.Generic.Fetchers.ReadArguments(m, args);
                if (Calls.Scripted(m.Owner.Name, m.Name, out long scripted)) return ScriptedBits(m.Result, scripted);
                if (Calls.TouchesStreams(m.Owner.Name, m.Name, out var touch)) Documents.TouchStreams(m, args, touch);
                switch (m.Role)
                {
                    case Role.Constructor:
                    {
                        object model = m.Owner.Create();
                        if (model is ModelObject mo && Documents.StreamArgument(m, args) is System.IO.Stream source)
                            Documents.Load(mo, source);
                        return Handles.New(model);
                    }
                    case Role.Setter:
                        // A secret passes through: the stand-in keeps no copy.
                        if (!m.IsSecret(0)) PropertyStore.Set(Self(self), m.Property, m.Params[0], args[0]);
                        return 0;
                    case Role.StaticSetter:
                        PropertyStore.SetStatic(m.Owner.Model, m.Property, PropertyStore.Kept(Values.From(m.Params[0], args[0])));
                        return 0;
                    case Role.Getter:
                    {
                        bool found = PropertyStore.TryGet(Self(self), m.Property, m.Result, out object value, out ulong bits);
                        return value is BitsTag ? bits : Values.Result(m, found, value, output);
                    }
                    case Role.StaticGetter:
                    {
                        bool found = PropertyStore.TryGetStatic(m.Owner.Model, m.Property, out object value);
                        return Values.Result(m, found, value, output);
                    }
                    case Role.Method:
                    {
                        object target = Self(self);
                        if (Documents.IsSave(m) && Documents.StreamArgument(m, args) is System.IO.Stream sink)
                            Documents.Save(target, sink, args, m);
                        return Values.Result(m, false, null, output);
                    }
                    default:
                        return Values.Result(m, false, null, output);
                }
            }
            catch (PythonErrorPending) { return 0; }
            catch (Exception e) { Module.Raise(e); return 0; }
        }

        [MethodImpl(MethodImplOptions.AggressiveOptimization)]
        static object Self(ulong handle) => Handles.Get(handle) ?? throw new NullReferenceException();

        // A scripted value as the entry's return type reads it; text and object
        // results have no scripted value.
        static ulong ScriptedBits(char result, long value) => result switch
        {
            MKind.Double or MKind.Single => (ulong)BitConverter.DoubleToInt64Bits(value),
            MKind.String or MKind.ByteArray or MKind.Object => 0,
            _ => (ulong)value,
        };

        static string[] Describe(Member m, ulong self, ReadOnlySpan<Raw> args)
        {
            int first = m.IsStatic ? 0 : 1;
            var text = new string[first + args.Length];
            if (first == 1) text[0] = Arg.Handle(self);
            for (int i = 0; i < args.Length; i++) text[first + i] = Describe(m.Params[i], args[i], m.IsSecret(i));
            return text;
        }

        // One argument as the call log shows it.
        public static string Describe(char kind, Raw a, bool secret)
        {
            switch (kind)
            {
                case MKind.String:
                    return secret ? Arg.Secret((StrView*)a.Ptr) : Arg.Str((StrView*)a.Ptr);
                case MKind.Double:
                case MKind.Single:
                    return Arg.Quote(PrintfG17(a.Real));
                case MKind.Boolean:
                    return Arg.Bool((a.Bits & 0xFF) != 0);
                case MKind.Class:
                case MKind.PrinterSettings:
                    return Arg.Handle(a.Bits);
                case MKind.Interface:
                    return Arg.Ref((ObjectRef*)a.Ptr);
                case MKind.ByteArray:
                {
                    var view = (ByteArrayView*)a.Ptr;
                    if (secret) return Arg.Secret(view == null || view->Length < 0);
                    return Arg.Quote(view == null || view->Length < 0 ? "bytes:None" : "bytes:" + Arg.Int(view->Length));
                }
                case MKind.Object:
                {
                    var variant = (VariantArg*)a.Ptr;
                    return Arg.Quote("variant:" + Arg.Int(variant == null ? -1 : variant->Code));
                }
                case MKind.ArrayList:
                case MKind.Stream:
                case MKind.Array:
                {
                    var arg = (HandleArg*)a.Ptr;
                    if (arg == null) return Arg.Ptr(null);
                    if (arg->Kind == HandleArgKind.Managed) return Arg.Handle(arg->Handle);
                    return Arg.Quote("python-object:" + Arg.Int(arg->Kind));
                }
                case MKind.Guid:
                case MKind.Color:
                case MKind.RectangleF:
                    return Arg.Ptr(a.Ptr);
                case MKind.DateTime:
                    return Arg.Quote("ticks:" + a.Bits.ToString(CultureInfo.InvariantCulture));
                default:
                    return Arg.Int((long)a.Bits);
            }
        }

        // printf's "%.17g", which the call log has always used for reals.
        public static string PrintfG17(double value)
        {
            if (double.IsNaN(value)) return BitConverter.DoubleToInt64Bits(value) < 0 ? "-nan" : "nan";
            if (double.IsInfinity(value)) return value > 0 ? "inf" : "-inf";
            string text = value.ToString("G17", CultureInfo.InvariantCulture);
            int e = text.IndexOf('E');
            if (e < 0) return text;
            string exponent = text.Substring(e + 2).TrimStart('0').PadLeft(2, '0');
            return text.Substring(0, e) + "e" + text[e + 1] + exponent;
        }
    }
}
