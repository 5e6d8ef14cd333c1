// What the SiApi* interop classes share: the casting entries, the building of
// enumerated elements into Python objects, and the Python references a managed
// object may hold. A cast hands out a new handle to the same object, so every
// handle of an object sees the same state.
using System;
using System.Collections.Concurrent;
using System.Collections.Generic;
using System.Reflection;
using System.Reflection.Emit;
using Zelmio.Standin;

namespace Zelmio.Tolmar.Interop
{
    public static unsafe class SiApiCasts
    {
        // The failure path of every SiApi entry: a pending Python error stays
        // as it is, anything else is raised in Python.
        public static void Fail(Exception e)
        {
            if (!(e is PythonErrorPending)) Module.Raise(e);
        }

        static object Target(ObjectRef* obj) =>
            obj == null || obj->Handle == 0 ? null : Handles.Get(obj->Handle);

        public static int IsAssignable(string cls, Type role, ObjectRef* obj)
        {
            try
            {
                if (Calls.Logging) Calls.Log(cls, "btp_IsAssignable", Arg.Ref(obj));
                if (Calls.Scripted(cls, "btp_IsAssignable", out long v)) return (int)v;
                object target = Target(obj);
                return target != null && role.IsInstanceOfType(target) ? 1 : 0;
            }
            catch (Exception e) { Fail(e); return 0; }
        }

        // The permanent handle of the interface type the class serves.
        public static int TypeOf(string cls, Type role, ulong* typeHandle)
        {
            try
            {
                if (Calls.Logging) Calls.Log(cls, "btp_TypeOf", Arg.Out);
                if (Calls.Scripted(cls, "btp_TypeOf", out long v, typeHandle)) return (int)v;
                if (typeHandle == null) { Faults.Record(cls + ".btp_TypeOf without a result slot"); return 0; }
                *typeHandle = Handles.TypeHandle(role);
                return 1;
            }
            catch (Exception e) { Fail(e); return 0; }
        }

        // 1 with a new handle to the object (0 for null); CastTo raises
        // InvalidCastException for an object without the role (-1), CastAs
        // gives 0; -1 after any other failure.
        public static int Cast(string cls, string method, Type role, ObjectRef* obj, ulong* handle, bool raiseOnFailure)
        {
            try
            {
                if (Calls.Logging) Calls.Log(cls, method, Arg.Ref(obj), Arg.Out);
                if (Calls.Scripted(cls, method, out long v)) return (int)v;
                if (handle == null) { Faults.Record(cls + "." + method + " without a result slot"); return -1; }
                *handle = 0;
                if (obj == null || obj->Handle == 0) return 1;  // null casts to null
                object target = Handles.Get(obj->Handle) ?? throw new NullReferenceException();
                if (!role.IsInstanceOfType(target))
                {
                    if (!raiseOnFailure) return 0;
                    throw NotA(target, role);
                }
                *handle = Handles.New(target);
                return 1;
            }
            catch (Exception e) { Fail(e); return -1; }
        }

        public static InvalidCastException NotA(object obj, Type role) =>
            new InvalidCastException("Unable to cast object of type '" + Handles.TypeNameOf(obj) +
                                     "' to type '" + role.FullName + "'.");

        // The object behind a handle in the role an entry serves: NullReference
        // for an unknown handle, InvalidCast for an object without the role.
        public static T Served<T>(ulong handle) where T : class
        {
            object obj = Handles.Get(handle) ?? throw new NullReferenceException();
            return obj as T ?? throw NotA(obj, typeof(T));
        }

        // A new handle to the same object; 0 for an unknown handle.
        public static ulong Alias(ulong handle)
        {
            object obj = Handles.Get(handle);
            return obj == null ? 0 : Handles.New(obj);
        }
    }

    // An element that builds its own Python object at each step.
    public interface IPyElement
    {
        // A new reference; throws PythonErrorPending when the module's builder failed.
        IntPtr ToPython();
    }

    public static class SiApiElements
    {
        // A new reference to the element as a Python object, built through the
        // module's callbacks; throws PythonErrorPending when a builder failed.
        public static IntPtr ToPython(object element) =>
            element is IPyElement own ? own.ToPython() : ListValues.Build(element);
    }

    // Python is reached only from the thread of an entry call, which holds the
    // interpreter lock. Python references that die elsewhere (in a finalizer)
    // wait here until the next entry call releases them.
    public static class PyThread
    {
        [ThreadStatic] static int depth;
        static readonly ConcurrentQueue<IntPtr> orphans = new ConcurrentQueue<IntPtr>();

        public static bool Inside => depth > 0;

        public static Scope Enter()
        {
            if (depth++ == 0)
                while (orphans.TryDequeue(out IntPtr obj)) Module.DecRef(obj);
            return new Scope();
        }

        public readonly struct Scope : IDisposable
        {
            public void Dispose() => depth--;
        }

        public static void Require()
        {
            if (!Inside)
                throw new InvalidOperationException("Python objects are reached only on the thread of an entry call");
        }

        // Releases now on an entry's thread, else at the next entry call.
        public static void Release(IntPtr obj)
        {
            if (obj == IntPtr.Zero) return;
            if (Inside) Module.DecRef(obj);
            else orphans.Enqueue(obj);
        }

        public static int Orphans => orphans.Count;
    }

    // A strong Python reference held by a managed object.
    public sealed class PyRef : IPyElement
    {
        IntPtr obj;

        // Takes over a new reference.
        public PyRef(IntPtr newReference) { obj = newReference; }

        public static PyRef Borrow(IntPtr borrowed)
        {
            Module.IncRef(borrowed);
            return new PyRef(borrowed);
        }

        public IntPtr Pointer => obj;

        public IntPtr ToPython()
        {
            PyThread.Require();
            if (obj == IntPtr.Zero) throw new ObjectDisposedException(nameof(PyRef));
            Module.IncRef(obj);
            return obj;
        }

        public void Release()
        {
            IntPtr held = obj;
            obj = IntPtr.Zero;
            PyThread.Release(held);
            GC.SuppressFinalize(this);
        }

        ~PyRef() { PyThread.Release(obj); }
    }
}

namespace Zelmio.Standin
{
    using Zelmio.Tolmar.Interop;

    // The types of the objects tests make under a name of their choosing: a
    // loaded type of that name when it fits, else a type made under the name,
    // deriving from the stand-in's own (an Items type gets its own Enumerator
    // nested in it). A made type is a real type with its own key.
    public static class StandinTypes
    {
        static readonly object gate = new object();
        static readonly Dictionary<(Type, string), Type> made = new Dictionary<(Type, string), Type>();
        static readonly Dictionary<Type, Type> enumerators = new Dictionary<Type, Type>();
        static int assemblies;

        public static Type Named(string name, Type baseType)
        {
            if (name == null) return baseType;
            Type found = Handles.FindType(name);
            if (found != null)
            {
                if (!baseType.IsAssignableFrom(found) || found.IsAbstract || found.GetConstructor(Type.EmptyTypes) == null)
                    throw new ArgumentException("'" + name + "' is a loaded type that is no " + baseType.FullName);
                return found;
            }
            if (name.Length == 0 || name.IndexOfAny(new[] { '+', ',', '[', ']', '&', '*', '\\' }) >= 0)
                throw new ArgumentException("'" + name + "' cannot name a made type");
            lock (gate)
            {
                if (made.TryGetValue((baseType, name), out Type type)) return type;
                // One assembly per made type: one name may be made from several bases.
                var assembly = AssemblyBuilder.DefineDynamicAssembly(
                    new AssemblyName("Zelmio.Standin.Named" + ++assemblies), AssemblyBuilderAccess.Run);
                ModuleBuilder module = assembly.DefineDynamicModule("Named");
                TypeBuilder builder = module.DefineType(name, TypeAttributes.Public | TypeAttributes.Class, baseType);
                builder.DefineDefaultConstructor(MethodAttributes.Public);
                TypeBuilder nested = null;
                if (typeof(Items).IsAssignableFrom(baseType))
                {
                    nested = builder.DefineNestedType("Enumerator", TypeAttributes.NestedPublic | TypeAttributes.Class,
                                                      EnumeratorOf(baseType));
                    nested.DefineDefaultConstructor(MethodAttributes.Public);
                }
                type = builder.CreateType();
                if (nested != null) enumerators[type] = nested.CreateType();
                made[(baseType, name)] = type;
                return type;
            }
        }

        public static object New(string name, Type baseType) => Activator.CreateInstance(Named(name, baseType));

        // The enumerator type of an Items type.
        public static Type EnumeratorOf(Type itemsType)
        {
            if (itemsType == typeof(Items)) return typeof(Items.Enumerator);
            lock (gate)
            {
                for (Type t = itemsType; t != null && t != typeof(Items); t = t.BaseType)
                    if (enumerators.TryGetValue(t, out Type found)) return found;
            }
            return typeof(Items.Enumerator);
        }
    }
}
