// Zelmio.Tolmar.Interop.SiApiEnumerable and SiApiEnumerator over any
// IEnumerable / IEnumerator; elements become Python objects at each step,
// built through the module's callbacks. Also the enumerables tests make, and
// the enumerable over a Python iterable.
using System;
using System.Collections;
using System.Collections.Generic;
using System.Runtime.InteropServices;
using Zelmio.Standin;
using Zelmio.Tolmar.Interop;

namespace Zelmio.Tolmar.Interop
{
    public static unsafe class SiApiEnumerator
    {
        const string Cls = "Zelmio.Tolmar.Interop.SiApiEnumerator";
        static readonly Type Role = typeof(IEnumerator);

        // 0 with a new reference in *element, 1 at the end, 2 after a failure.
        [UnmanagedCallersOnly]
        public static int MoveNext(ulong handle, IntPtr* element)
        {
            try
            {
                if (Calls.Logging) Calls.Log(Cls, "MoveNext", Arg.Handle(handle), Arg.Out);
                if (Calls.Scripted(Cls, "MoveNext", out long v, element)) return (int)v;
                using (PyThread.Enter())
                {
                    IEnumerator steps = SiApiCasts.Served<IEnumerator>(handle);
                    if (!steps.MoveNext()) return IteratorStep.Exhausted;
                    IntPtr built = SiApiElements.ToPython(steps.Current);
                    if (element == null)
                    {
                        Module.DecRef(built);
                        Faults.Record("MoveNext without a result slot");
                        return IteratorStep.Error;
                    }
                    *element = built;
                    return IteratorStep.Item;
                }
            }
            catch (Exception e) { SiApiCasts.Fail(e); return IteratorStep.Error; }
        }

        [UnmanagedCallersOnly] public static int btp_IsAssignable(ObjectRef* o) => SiApiCasts.IsAssignable(Cls, Role, o);
        [UnmanagedCallersOnly] public static int btp_TypeOf(ulong* t) => SiApiCasts.TypeOf(Cls, Role, t);
        [UnmanagedCallersOnly] public static int btp_CastTo(ObjectRef* o, ulong* h) => SiApiCasts.Cast(Cls, "btp_CastTo", Role, o, h, true);
        [UnmanagedCallersOnly] public static int btp_CastAs(ObjectRef* o, ulong* h) => SiApiCasts.Cast(Cls, "btp_CastAs", Role, o, h, false);
    }

    public static unsafe class SiApiEnumerable
    {
        const string Cls = "Zelmio.Tolmar.Interop.SiApiEnumerable";
        static readonly Type Role = typeof(IEnumerable);

        // 0 with a new handle to the enumerator and its type key; negative after a failure.
        [UnmanagedCallersOnly]
        public static int GetEnumerator(ulong handle, TypedHandle* enumerator)
        {
            try
            {
                if (Calls.Logging) Calls.Log(Cls, "GetEnumerator", Arg.Handle(handle), Arg.Out);
                if (Calls.Scripted(Cls, "GetEnumerator", out long v)) return (int)v;
                if (enumerator == null) { Faults.Record("GetEnumerator without a result slot"); return -1; }
                using (PyThread.Enter())
                {
                    IEnumerator steps = SiApiCasts.Served<IEnumerable>(handle).GetEnumerator();
                    enumerator->Handle = Handles.New(steps);
                    enumerator->TypeKey = steps == null ? 0 : Handles.TypeKeyOf(steps);
                    return 0;
                }
            }
            catch (Exception e) { SiApiCasts.Fail(e); return -1; }
        }

        // A new enumerable over a Python iterable, which it keeps alive.
        [UnmanagedCallersOnly]
        public static int CreateInstanceFromPyIterable(IntPtr iterable, ulong* enumerable)
        {
            try
            {
                if (Calls.Logging) Calls.Log(Cls, "CreateInstanceFromPyIterable", Arg.Ptr(iterable), Arg.Out);
                if (Calls.Scripted(Cls, "CreateInstanceFromPyIterable", out long v)) return (int)v;
                if (enumerable == null) { Faults.Record("CreateInstanceFromPyIterable without a result slot"); return -1; }
                if (iterable == IntPtr.Zero) throw new ArgumentNullException(nameof(iterable));
                using (PyThread.Enter()) *enumerable = Handles.New(new PyIterable(iterable));
                return 0;
            }
            catch (Exception e) { SiApiCasts.Fail(e); return -1; }
        }

        [UnmanagedCallersOnly] public static int btp_IsAssignable(ObjectRef* o) => SiApiCasts.IsAssignable(Cls, Role, o);
        [UnmanagedCallersOnly] public static int btp_TypeOf(ulong* t) => SiApiCasts.TypeOf(Cls, Role, t);
        [UnmanagedCallersOnly] public static int btp_CastTo(ObjectRef* o, ulong* h) => SiApiCasts.Cast(Cls, "btp_CastTo", Role, o, h, true);
        [UnmanagedCallersOnly] public static int btp_CastAs(ObjectRef* o, ulong* h) => SiApiCasts.Cast(Cls, "btp_CastAs", Role, o, h, false);
    }

    // An enumerable over a Python iterable. Each enumeration asks the iterable
    // for a new iterator; items become managed values as the collections read
    // them, and items of other kinds stay Python objects.
    public sealed unsafe class PyIterable : IEnumerable
    {
        readonly PyRef iterable;

        public PyIterable(IntPtr borrowed) { iterable = PyRef.Borrow(borrowed); }

        public IEnumerator GetEnumerator() => new Steps(iterable);

        sealed class Steps : IEnumerator, IDisposable
        {
            readonly PyRef iterable;
            PyRef iterator;
            object current;
            bool done;

            public Steps(PyRef iterable) { this.iterable = iterable; }

            public object Current => current;

            public bool MoveNext()
            {
                PyThread.Require();
                if (done) return false;
                PyStaticCallbacks* table = ListValues.Table;
                if (iterator == null)
                {
                    IntPtr made = table->Collections->GetIterator(iterable.Pointer);
                    if (made == IntPtr.Zero) throw new PythonErrorPending();
                    iterator = new PyRef(made);
                }
                IntPtr item = IntPtr.Zero;
                VariantArg variant = default;
                int step = table->Iterator->Next(iterator.Pointer, &item, &variant);
                if (step == IteratorStep.Exhausted)
                {
                    Dispose();
                    return false;
                }
                if (step != IteratorStep.Item) throw new PythonErrorPending();
                try { current = Read(item, &variant); }
                finally { Module.DecRef(item); }
                return true;
            }

            static object Read(IntPtr item, VariantArg* variant)
            {
                switch (variant->Code)
                {
                    case VariantCode.None: case VariantCode.Bool: case VariantCode.Int: case VariantCode.Float:
                    case VariantCode.Str: case VariantCode.Bytes: case VariantCode.Object: case VariantCode.Struct:
                        return ListValues.Read(variant);
                    default:
                        return PyRef.Borrow(item);
                }
            }

            public void Reset() => throw new NotSupportedException("a Python iterator cannot start over");

            public void Dispose()
            {
                done = true;
                current = null;
                iterator?.Release();
                iterator = null;
            }
        }
    }
}

namespace Zelmio.Standin
{
    // An enumerable of elements tests give: managed values (null, long, string,
    // byte[], objects) and elements that build themselves (FreshObject).
    public class Items : IEnumerable
    {
        public readonly List<object> Elements = new List<object>();

        public IEnumerator GetEnumerator()
        {
            Type type = StandinTypes.EnumeratorOf(GetType());
            Enumerator steps = type == typeof(Enumerator) ? new Enumerator() : (Enumerator)Activator.CreateInstance(type);
            steps.Source = this;
            return steps;
        }

        // Also IDisposable, as the enumerators of generic collections are.
        public class Enumerator : IEnumerator, IDisposable, Zelmio.Tolmar.Interop.IDisposedFlag
        {
            internal Items Source;
            int next;
            object current;

            public object Current => current;

            public bool MoveNext()
            {
                if (next >= Source.Elements.Count) return false;
                current = Source.Elements[next++];
                return true;
            }

            public void Reset() { next = 0; current = null; }
            public bool Disposed { get; set; }
            public void Dispose() => Disposed = true;
        }
    }

    // An element that is a new object of the type at each step, handed to the
    // module's WrapByRuntimeType (which owns the handle from then on).
    public sealed unsafe class FreshObject : Zelmio.Tolmar.Interop.IPyElement
    {
        public readonly string TypeName;

        public FreshObject(string typeName) { TypeName = typeName; }

        public IntPtr ToPython()
        {
            PyStaticCallbacks* table = ListValues.Table;
            object obj = Control.MakeObject(TypeName, null);
            IntPtr built = table->Builders->WrapByRuntimeType(Handles.New(obj), Handles.TypeKeyOf(obj));
            if (built == IntPtr.Zero) throw new PythonErrorPending();
            return built;
        }
    }
}
