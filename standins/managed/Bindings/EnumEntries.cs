// The seven casting entries of one generated enum. A boxed value is a real
// boxed value of the enum type; only those unbox.
using System;

namespace Zelmio.Tolmar.Interop
{
    public sealed unsafe class EnumEntries
    {
        public readonly string Name;  // the interop class's full name
        public readonly Type Enum;    // the managed enum type

        public EnumEntries(string name, Type enumType) { Name = name; Enum = enumType; }

        bool Unbox(ulong handle, int* value)
        {
            object obj = handle == 0 ? null : Handles.Get(handle);
            if (obj == null || obj.GetType() != Enum) return false;
            if (value != null) *value = (int)obj;  // every generated enum is Int32-based
            return true;
        }

        int Run(string entry, string arg, ulong handle, int* value)
        {
            try
            {
                if (arg == null) Calls.Log(Name, entry, Arg.Handle(handle));
                else Calls.Log(Name, entry, arg, Arg.Out);
                if (Calls.Scripted(Name, entry, out long v)) return (int)v;
                return Unbox(handle, value) ? 1 : 0;
            }
            catch (Exception e) { Module.Raise(e); return 0; }
        }

        int WriteType(string entry, string arg, ulong* type)
        {
            try
            {
                if (arg == null) Calls.Log(Name, entry, Arg.Out);
                else Calls.Log(Name, entry, arg, Arg.Out);
                if (Calls.Scripted(Name, entry, out long v, type)) return (int)v;
                if (type == null) { Faults.Record(Name + "." + entry + " without a result slot"); return 0; }
                *type = Handles.TypeHandle(Enum);
                return 1;
            }
            catch (Exception e) { Module.Raise(e); return 0; }
        }

        public int TypeOf(ulong* type) => WriteType("btp_TypeOf", null, type);
        public int TypeOfValue(int value, ulong* type) => WriteType("btp_GetType", Arg.Int(value), type);

        public int CastTo(ObjectRef* source, int* value) =>
            Run("btp_CastTo", Arg.Ref(source), source == null ? 0 : source->Handle, value);
        public int ReInterpretObj(ulong source, int* value) => Run("btp_ReInterpretObj", Arg.Handle(source), source, value);
        public int CastAs(ulong source, int* value) => Run("btp_CastAs", Arg.Handle(source), source, value);
        public int IsAssignable(ulong source) => Run("btp_IsAssignable", null, source, null);

        public int AsUniEnum(int value, ulong* handle)
        {
            try
            {
                if (Calls.Logging) Calls.Log(Name, "btp_AsUniEnum", Arg.Int(value), Arg.Out);
                if (Calls.Scripted(Name, "btp_AsUniEnum", out long v, handle)) return (int)v;
                if (handle == null) { Faults.Record(Name + ".btp_AsUniEnum without a result slot"); return 0; }
                *handle = Handles.New(System.Enum.ToObject(Enum, value));
                return 1;
            }
            catch (Exception e) { Module.Raise(e); return 0; }
        }
    }
}
