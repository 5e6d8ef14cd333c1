// The typed lists behind the collection classes: each collection model is a
// ModelList of its element type, and the generated classes
// Zelmio.Tolmar.Generic.SiApiCntList_<HASH> and SiApiCntCollection_<HASH>
// (Lists.gen.cs) serve it through the same
// ListEntries as the untyped lists, with elements crossing as handles of
// managed objects or as doubles instead of as Python values.
using System;
using System.Collections;
using System.Collections.Generic;

namespace Zelmio.Tolmar.Interop
{
    // How one element crosses an entry: read from the entry's argument,
    // described for the call log, written to the entry's out slot.
    public abstract unsafe class ElementCodec
    {
        public abstract object Read(void* value);
        public abstract string Describe(void* value);
        public abstract void Write(void* slot, object value);

        // A bulk source whose values the collection cannot hold is declined.
        public virtual bool Accepts(object value) => true;

        public bool AcceptsAll(object[] values)
        {
            foreach (object value in values)
                if (!Accepts(value)) return false;
            return true;
        }
    }

    // The untyped classes: VariantArgs in, new Python references out.
    public sealed unsafe class VariantCodec : ElementCodec
    {
        public static readonly VariantCodec Instance = new VariantCodec();
        public override object Read(void* value) => ListValues.Read((VariantArg*)value);
        public override string Describe(void* value) => ListValues.Describe((VariantArg*)value);
        public override void Write(void* slot, object value) => *(IntPtr*)slot = ListValues.Build(value);
    }

    // Objects of T as 64-bit handles: 0 is null, a handle out is a new one.
    public sealed unsafe class HandleCodec<T> : ElementCodec where T : class
    {
        public static readonly HandleCodec<T> Instance = new HandleCodec<T>();

        public override object Read(void* value)
        {
            ulong handle = *(ulong*)value;
            if (handle == 0) return null;
            object found = Handles.Get(handle) ?? throw new NullReferenceException("unknown handle " + handle);
            return found as T ?? throw new InvalidCastException(
                "Unable to cast object of type '" + Handles.TypeNameOf(found) + "' to type '" + typeof(T).FullName + "'.");
        }

        public override string Describe(void* value) => Arg.Handle(*(ulong*)value);
        public override void Write(void* slot, object value) => *(ulong*)slot = Handles.New(value);
        public override bool Accepts(object value) => value == null || value is T;
    }

    public sealed unsafe class DoubleCodec : ElementCodec
    {
        public static readonly DoubleCodec Instance = new DoubleCodec();
        public override object Read(void* value) => *(double*)value;
        public override string Describe(void* value) => Arg.Real(*(double*)value);
        public override void Write(void* slot, object value) => *(double*)slot = (double)value;
        public override bool Accepts(object value) => value is double;
    }

    public interface ITypedList
    {
        IList Items { get; }
    }

    // The model of a collection class: its elements, in a List of the element
    // type; enumerable, as the managed collections are.
    public class ModelList<T> : ModelObject, ITypedList, IEnumerable
    {
        readonly List<T> items = new List<T>();
        public List<T> Elements => items;
        public IList Items => items;
        public IEnumerator GetEnumerator() => items.GetEnumerator();
    }

    // The entries of one element type's list and collection classes.
    public sealed unsafe class TypedList
    {
        public readonly ListEntries List, Collection;

        TypedList(string hash, Type element, ElementCodec codec)
        {
            Type role = typeof(ModelList<>).MakeGenericType(element);
            List = new ListEntries("Zelmio.Tolmar.Generic.SiApiCntList_" + hash, role, -1, codec: codec);
            Collection = new ListEntries("Zelmio.Tolmar.Generic.SiApiCntCollection_" + hash, role, -1, codec: codec);
        }

        public static TypedList Of<T>(string hash) where T : class => new TypedList(hash, typeof(T), HandleCodec<T>.Instance);
        public static TypedList OfDouble(string hash) => new TypedList(hash, typeof(double), DoubleCodec.Instance);

        public ulong HandleNoCheck(ulong handle, int index)
        {
            ulong element = 0;
            List.GetUnchecked(handle, index, &element);
            return element;
        }

        public double DoubleNoCheck(ulong handle, int index)
        {
            double element = 0;
            List.GetUnchecked(handle, index, &element);
            return element;
        }
    }
}
