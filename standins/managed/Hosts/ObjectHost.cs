// The System.Object services (ToString, GetHashCode, Equals, type checks,
// Dispose) behind every proxied object. Reference objects (...Obj) and boxed
// structs (...Stc) are served alike.
using System;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace Zelmio.Tolmar.Interop
{
    public static unsafe class ObjectHost
    {
        const string Cls = "Zelmio.Tolmar.Interop.ObjectHost";

        static object Require(ulong handle) =>
            Handles.Get(handle) ?? throw new NullReferenceException();

        // The string form of an object: its string value, else its type full name.
        public static string StringOf(object obj) => obj switch
        {
            string s => s,
            NamedObject n => n.Value ?? n.TypeName,
            NamedType t => t.Name,
            Type t => t.FullName,
            _ => obj.ToString() ?? Handles.TypeNameOf(obj),
        };

        static string ValueOf(object obj) => obj switch
        {
            string s => s,
            NamedObject n => n.Value,
            NamedType t => t.Name,
            Type t => t.FullName,
            _ => null,
        };

        // 1 with a new str in *slot; 0 after raising.
        public static int ToStringCore(ulong handle, IntPtr* slot)
        {
            string text = StringOf(Require(handle));
            if (slot == null) { Faults.Record("ToString without a result slot"); return 0; }
            IntPtr str = Module.MakeStr(text);
            if (str == IntPtr.Zero) return 0;
            *slot = str;
            return 1;
        }

        static int ToStringEntry(string method, ulong handle, IntPtr* slot)
        {
            try
            {
                if (Calls.Logging) Calls.Log(Cls, method, Arg.Handle(handle), Arg.Out);
                if (Calls.Scripted(Cls, method, out long v, slot)) return (int)v;
                return ToStringCore(handle, slot);
            }
            catch (Exception e) { Module.Raise(e); return 0; }
        }

        // FNV-1a over the string value, else the object's identity hash: equal
        // objects hash alike and the value never changes.
        static int StableHash(object obj)
        {
            string value = ValueOf(obj);
            if (value == null) return RuntimeHelpers.GetHashCode(obj);
            uint h = 2166136261u;
            foreach (char c in value)
            {
                h = (h ^ (byte)(c & 0xFF)) * 16777619u;
                h = (h ^ (byte)(c >> 8)) * 16777619u;
            }
            return (int)h;
        }

        static int HashEntry(string method, ulong handle)
        {
            try
            {
                if (Calls.Logging) Calls.Log(Cls, method, Arg.Handle(handle));
                if (Calls.Scripted(Cls, method, out long v)) return (int)v;
                return StableHash(Require(handle));
            }
            catch (Exception e) { Module.Raise(e); return 0; }
        }

        static byte EqualsEntry(string method, ulong handle, ObjectRef* other)
        {
            try
            {
                if (Calls.Logging) Calls.Log(Cls, method, Arg.Handle(handle), Arg.Ref(other));
                if (Calls.Scripted(Cls, method, out long v)) return (byte)v;
                object self = Require(handle);
                if (other == null || other->Handle == 0) return 0;
                object that = Handles.Get(other->Handle);
                if (that == null) return 0;
                if (ReferenceEquals(self, that)) return 1;
                string a = ValueOf(self), b = ValueOf(that);
                return (byte)(a != null && b != null && a == b ? 1 : 0);
            }
            catch (Exception e) { Module.Raise(e); return 0; }
        }

        static int TypeEntry(string method, ulong handle, ulong* typeHandle)
        {
            try
            {
                if (Calls.Logging) Calls.Log(Cls, method, Arg.Handle(handle), Arg.Out);
                if (Calls.Scripted(Cls, method, out long v, typeHandle)) return (int)v;
                object obj = Handles.Get(handle);
                if (obj == null)
                {
                    if (typeHandle != null) *typeHandle = 0;
                    throw new NullReferenceException();
                }
                if (typeHandle == null) { Faults.Record(method + " without a result slot"); return 0; }
                *typeHandle = Handles.TypeHandle(Handles.TypeObjectOf(obj));
                return 0;
            }
            catch (Exception e) { Module.Raise(e); return 0; }
        }

        [UnmanagedCallersOnly] public static int ToStringOfObj(ulong h, IntPtr* slot) => ToStringEntry("ToStringOfObj", h, slot);
        [UnmanagedCallersOnly] public static int ToStringOfStc(ulong h, IntPtr* slot) => ToStringEntry("ToStringOfStc", h, slot);
        [UnmanagedCallersOnly] public static int GetHashOfObj(ulong h) => HashEntry("GetHashOfObj", h);
        [UnmanagedCallersOnly] public static int GetHashOfStc(ulong h) => HashEntry("GetHashOfStc", h);
        [UnmanagedCallersOnly] public static byte IsEqualsOfObj(ulong h, ObjectRef* other) => EqualsEntry("IsEqualsOfObj", h, other);
        [UnmanagedCallersOnly] public static byte IsEqualsOfStc(ulong h, ObjectRef* other) => EqualsEntry("IsEqualsOfStc", h, other);
        [UnmanagedCallersOnly] public static int GetObjType(ulong h, ulong* type) => TypeEntry("GetObjType", h, type);
        [UnmanagedCallersOnly] public static int GetStcType(ulong h, ulong* type) => TypeEntry("GetStcType", h, type);

        [UnmanagedCallersOnly]
        public static byte IsTypeOf(ulong handle, ulong typeHandle)
        {
            try
            {
                if (Calls.Logging) Calls.Log(Cls, "IsTypeOf", Arg.Handle(handle), Arg.Handle(typeHandle));
                if (Calls.Scripted(Cls, "IsTypeOf", out long v)) return (byte)v;
                object obj = Require(handle);
                object type = Handles.IsTypeHandle(typeHandle) ? Handles.Get(typeHandle) : null;
                return (byte)(type != null && Handles.IsOfType(obj, type) ? 1 : 0);
            }
            catch (Exception e) { Module.Raise(e); return 0; }
        }

        [UnmanagedCallersOnly] public static IntPtr GetTypeName(ulong handle) => TypeNameEntry(Cls, handle);

        // The type full name as the module's own wide string; null without an
        // exception for an unknown handle. ExchangeHost serves the same.
        internal static IntPtr TypeNameEntry(string cls, ulong handle)
        {
            try
            {
                if (Calls.Logging) Calls.Log(cls, "GetTypeName", Arg.Handle(handle));
                if (Calls.Scripted(cls, "GetTypeName", out _)) return IntPtr.Zero;
                object obj = Handles.Get(handle);
                return obj == null ? IntPtr.Zero : Module.MakeU16Str(Handles.TypeNameOf(obj));
            }
            catch (Exception e) { Module.Raise(e); return IntPtr.Zero; }
        }

        [UnmanagedCallersOnly]
        public static void Dispose(ulong handle)
        {
            try
            {
                if (Calls.Logging) Calls.Log(Cls, "Dispose", Arg.Handle(handle));
                if (Calls.Scripted(Cls, "Dispose", out _)) return;
                object obj = Require(handle);
                Handles.MarkDisposed(obj);
            }
            catch (Exception e) { Module.Raise(e); }
        }
    }
}
