// The entries of Zelmio.Tolmar.Generic.SiApiEnumerable_<HASH> (GetEnumerator
// over the elements of an array or a collection's ModelList) and
// SiApiEnumerator_<HASH> (MoveNext and the casting entries).
using System;
using System.Collections;
using System.Collections.Generic;
using Zelmio.Tolmar.Interop;

namespace Zelmio.Tolmar.Generic
{
    // A managed enumerator of one element type. Once disposed it reports the end.
    public sealed class ElementEnumerator : IEnumerator, IDisposable, IDisposedFlag
    {
        public readonly ElementType Element;
        readonly IEnumerator inner;

        public ElementEnumerator(ElementType element, IEnumerable elements)
        {
            Element = element;
            inner = elements.GetEnumerator();
        }

        public bool Disposed { get; set; }
        public object Current => inner.Current;
        public bool MoveNext() => !Disposed && inner.MoveNext();
        public void Reset() => inner.Reset();
        public void Dispose() => Disposed = true;
    }

    public sealed unsafe class EnumeratorEntries
    {
        readonly string Enumerable, Enumerator;
        readonly ElementType E;
        readonly Type role;  // what btp_TypeOf names: IEnumerator<E>

        public EnumeratorEntries(string enumerable, string enumerator, ElementType element)
        {
            Enumerable = enumerable;
            Enumerator = enumerator;
            E = element;
            role = typeof(IEnumerator<>).MakeGenericType(element.Type);
        }

        static void Fail(Exception e) => SiApiCasts.Fail(e);

        public int GetEnumerator(ulong h, TypedHandle* result)
        {
            try
            {
                if (Calls.Logging) Calls.Log(Enumerable, "GetEnumerator", Arg.Handle(h), Arg.Out);
                if (Calls.Scripted(Enumerable, "GetEnumerator", out long v)) return (int)v;
                object source = Handles.Get(h) ?? throw new NullReferenceException();
                var elements = source as IEnumerable ?? throw SiApiCasts.NotA(source, typeof(IEnumerable<>).MakeGenericType(E.Type));
                var enumerator = new ElementEnumerator(E, elements);
                *result = new TypedHandle { Handle = Handles.New(enumerator), TypeKey = Handles.TypeKeyOf(enumerator) };
                return 0;
            }
            catch (Exception e) { Fail(e); return -1; }
        }

        ElementEnumerator Served(ulong h)
        {
            object obj = Handles.Get(h) ?? throw new NullReferenceException();
            return obj is ElementEnumerator own && own.Element == E ? own : throw SiApiCasts.NotA(obj, role);
        }

        public int MoveNext(ulong h, ulong* element)
        {
            try
            {
                if (Calls.Logging) Calls.Log(Enumerator, "MoveNext", Arg.Handle(h), Arg.Out);
                if (Calls.Scripted(Enumerator, "MoveNext", out long v, element)) return (int)v;
                ElementEnumerator enumerator = Served(h);
                if (!enumerator.MoveNext()) return 1;
                *element = E.ToModule(enumerator.Current);
                return 0;
            }
            catch (Exception e) { Fail(e); return 2; }
        }

        bool Holds(ObjectRef* source, out object obj)
        {
            obj = source == null || source->Handle == 0 ? null : Handles.Get(source->Handle);
            return obj is ElementEnumerator own && own.Element == E;
        }

        public int TypeOf(ulong* type) => SiApiCasts.TypeOf(Enumerator, role, type);

        public int CastTo(ObjectRef* source, ulong* handle) => Cast("btp_CastTo", source, handle);
        public int CastAs(ObjectRef* source, ulong* handle) => Cast("btp_CastAs", source, handle);

        // 1 with a new handle to an enumerator of this element type, 0 for anything else.
        int Cast(string method, ObjectRef* source, ulong* handle)
        {
            try
            {
                if (Calls.Logging) Calls.Log(Enumerator, method, Arg.Ref(source), Arg.Out);
                if (Calls.Scripted(Enumerator, method, out long v)) return (int)v;
                if (!Holds(source, out object obj)) return 0;
                *handle = Handles.New(obj);
                return 1;
            }
            catch (Exception e) { Fail(e); return -1; }
        }

        public int IsAssignable(ObjectRef* source)
        {
            try
            {
                if (Calls.Logging) Calls.Log(Enumerator, "btp_IsAssignable", Arg.Ref(source));
                if (Calls.Scripted(Enumerator, "btp_IsAssignable", out long v)) return (int)v;
                return Holds(source, out _) ? 1 : 0;
            }
            catch (Exception e) { Fail(e); return 0; }
        }
    }
}
