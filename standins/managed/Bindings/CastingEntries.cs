// One generated class's shared part: its names, the factory of its member
// descriptors, and its casting entries. A successful cast hands out a new
// handle to the same object; a failed one (of another type, None, an unknown
// handle) is status 0 without an exception.
using System;

namespace Zelmio.Tolmar.Interop
{
    public sealed unsafe class ClassEntries
    {
        public readonly string Name;  // the interop class's full name
        public readonly Type Model;   // the managed class it binds
        public readonly Func<object> Create;  // a new object of Model

        public ClassEntries(string name, Type model, Func<object> create)
        {
            Name = name;
            Model = model;
            Create = create;
        }

        // secret: a bit per parameter that carries a password or certificate data.
        public Member M(string entry, Role role, string kinds, Type resultClass = null, int secret = 0,
                        Zelmio.Tolmar.Generic.ElementType[] arrays = null) =>
            new Member(this, entry, role, kinds, resultClass, secret, arrays);

        // True when obj is of the class or derives from it; an object of a
        // name-only type counts when that name is a real type that does.
        public bool Holds(object obj)
        {
            if (obj == null) return false;
            if (Model.IsInstanceOfType(obj)) return true;
            return obj is NamedObject named && Handles.FindType(named.TypeName) is Type t && Model.IsAssignableFrom(t);
        }

        int Cast(ulong handle, ulong* result)
        {
            object obj = handle == 0 ? null : Handles.Get(handle);
            if (!Holds(obj)) return 0;
            if (result == null) { Faults.Record(Name + " cast without a result slot"); return 0; }
            *result = Handles.New(obj);
            return 1;
        }

        public int TypeOf(ulong* type)
        {
            try
            {
                if (Calls.Logging) Calls.Log(Name, "btp_TypeOf", Arg.Out);
                if (Calls.Scripted(Name, "btp_TypeOf", out long v, type)) return (int)v;
                if (type == null) { Faults.Record(Name + ".btp_TypeOf without a result slot"); return 0; }
                *type = Handles.TypeHandle(Model);
                return 1;
            }
            catch (Exception e) { Module.Raise(e); return 0; }
        }

        public int CastTo(ObjectRef* source, ulong* result)
        {
            try
            {
                if (Calls.Logging) Calls.Log(Name, "btp_CastTo", Arg.Ref(source), Arg.Out);
                if (Calls.Scripted(Name, "btp_CastTo", out long v)) return (int)v;
                return Cast(source == null ? 0 : source->Handle, result);
            }
            catch (Exception e) { Module.Raise(e); return 0; }
        }

        public int ReInterpretObj(ulong source, ulong* result) => HandleCast("btp_ReInterpretObj", source, result);
        public int CastAs(ulong source, ulong* result) => HandleCast("btp_CastAs", source, result);

        // Interface classes take the object by reference.
        public int CastAs(ObjectRef* source, ulong* result)
        {
            try
            {
                if (Calls.Logging) Calls.Log(Name, "btp_CastAs", Arg.Ref(source), Arg.Out);
                if (Calls.Scripted(Name, "btp_CastAs", out long v)) return (int)v;
                return Cast(source == null ? 0 : source->Handle, result);
            }
            catch (Exception e) { Module.Raise(e); return 0; }
        }

        int HandleCast(string entry, ulong source, ulong* result)
        {
            try
            {
                if (Calls.Logging) Calls.Log(Name, entry, Arg.Handle(source), Arg.Out);
                if (Calls.Scripted(Name, entry, out long v, result)) return (int)v;
                return Cast(source, result);
            }
            catch (Exception e) { Module.Raise(e); return 0; }
        }

        public int IsAssignable(ulong source)
        {
            try
            {
                if (Calls.Logging) Calls.Log(Name, "btp_IsAssignable", Arg.Handle(source));
                if (Calls.Scripted(Name, "btp_IsAssignable", out long v)) return (int)v;
                return source != 0 && Holds(Handles.Get(source)) ? 1 : 0;
            }
            catch (Exception e) { Module.Raise(e); return 0; }
        }

        public int IsAssignable(ObjectRef* source)
        {
            try
            {
                if (Calls.Logging) Calls.Log(Name, "btp_IsAssignable", Arg.Ref(source));
                if (Calls.Scripted(Name, "btp_IsAssignable", out long v)) return (int)v;
                return source != null && source->Handle != 0 && Holds(Handles.Get(source->Handle)) ? 1 : 0;
            }
            catch (Exception e) { Module.Raise(e); return 0; }
        }

        // The own item slot of a collection without a list adapter: a new handle
        // to the element at index (no counting from the end), or status 2.
        public int SqGetItem(ulong source, int index, ulong* item)
        {
            try
            {
                if (Calls.Logging) Calls.Log(Name, "btp_SqGetItem", Arg.Handle(source), Arg.Int(index), Arg.Out);
                if (Calls.Scripted(Name, "btp_SqGetItem", out long v)) return (int)v;
                if (item == null) { Faults.Record(Name + ".btp_SqGetItem without a result slot"); return 0; }
                *item = 0;
                object obj = Handles.Get(source) ?? throw new NullReferenceException();
                if (!(obj is System.Collections.IList items) || index < 0 || index >= items.Count) return 2;
                if (items[index] != null) *item = Handles.New(items[index]);
                return 0;
            }
            catch (Exception e) { Module.Raise(e); return 0; }
        }
    }
}
