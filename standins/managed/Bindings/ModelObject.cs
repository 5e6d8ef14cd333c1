// The managed objects behind the generated classes. They behave plainly: a
// setter keeps the value it was given under the property's managed name, the
// getter hands it back. Every generated model class derives from ModelObject
// (or from its wrapped base's model class), so type checks follow the class
// hierarchy of the data.
using System.Collections.Generic;
using System.Runtime.CompilerServices;
using System;

namespace Zelmio.Tolmar.Interop
{
    // Its own property bag: one object a construction, not two.
    public class ModelObject : PropertyBag, IDisposedFlag
    {
        public bool Disposed { get; set; }
    }

    // The few properties an object was given, by managed name. A short array
    // searched in order beats hashing here: names come from the entry
    // descriptors as the same string objects, and an object holds a handful.
    // Entries run one at a time (under the interpreter's lock), so no locking.
    public class PropertyBag
    {
        string[] names = System.Array.Empty<string>();
        object[] values = System.Array.Empty<object>();
        int count;

        [MethodImpl(MethodImplOptions.AggressiveOptimization)]
        int IndexOf(string name)
        {
            // Names are interned, so identity finds them; text is compared only
            // for a name not found that way.
            for (int i = 0; i < count; i++)
                if ((object)names[i] == name) return i;
            for (int i = 0; i < count; i++)
                if (names[i] == name) return i;
            return -1;
        }

        public bool TryGet(string name, out object value)
        {
            int i = IndexOf(name);
            value = i < 0 ? null : values[i];
            return i >= 0;
        }

        public object this[string name]
        {
            get => TryGet(name, out object value) ? value : throw new KeyNotFoundException(name);
            set
            {
                int i = IndexOf(name);
                if (i < 0)
                {
                    if (count == names.Length)
                    {
                        int size = count == 0 ? 4 : count * 2;
                        System.Array.Resize(ref names, size);
                        System.Array.Resize(ref values, size);
                    }
                    i = count++;
                    names[i] = name;
                }
                values[i] = value;
            }
        }

        public List<string> Names => new List<string>(new ArraySegment<string>(names, 0, count));

        // A value of a register kind is kept as its bits, unboxed: setting a
        // number allocates nothing once the property exists.
        ulong[] bits = System.Array.Empty<ulong>();

        [MethodImpl(MethodImplOptions.AggressiveOptimization)]
        public void SetBits(string name, BitsTag tag, ulong value)
        {
            this[name] = tag;
            if (bits.Length < names.Length) System.Array.Resize(ref bits, names.Length);
            bits[IndexOf(name)] = value;
        }

        public object Boxed(string name)
        {
            TryGetBits(name, out object value, out ulong valueBits);
            return value is BitsTag tag ? Values.From(tag.Kind, Raw.Of(valueBits)) : value;
        }

        [MethodImpl(MethodImplOptions.AggressiveOptimization)]
        public bool TryGetBits(string name, out object value, out ulong valueBits)
        {
            int i = IndexOf(name);
            value = i < 0 ? null : values[i];
            valueBits = value is BitsTag ? bits[i] : 0;
            return i >= 0;
        }
    }

    // Marks a property kept as bits, and of which kind they are.
    public sealed class BitsTag
    {
        public readonly char Kind;
        BitsTag(char kind) { Kind = kind; }

        static readonly BitsTag[] tags = new BitsTag[128];

        public static BitsTag Of(char kind) => tags[kind] ??= new BitsTag(kind);
    }

    // Where property values live: on a model object itself, beside any other
    // object a handle may name (a getter may be called on a foreign object),
    // and per class for static fields.
    static class PropertyStore
    {
        static readonly ConditionalWeakTable<object, PropertyBag> foreign = new ConditionalWeakTable<object, PropertyBag>();
        static readonly Dictionary<(Type, string), object> statics = new Dictionary<(Type, string), object>();

        [MethodImpl(MethodImplOptions.AggressiveOptimization)]
        static PropertyBag ValuesOf(object owner) =>
            owner as ModelObject ?? foreign.GetValue(owner, _ => new PropertyBag());

        // A value kept as bits comes back boxed unless the getter reads it as
        // it was set (valueBits then holds it and value is its BitsTag).
        [MethodImpl(MethodImplOptions.AggressiveOptimization)]
        public static bool TryGet(object owner, string name, char kind, out object value, out ulong valueBits)
        {
            bool found = ValuesOf(owner).TryGetBits(name, out value, out valueBits);
            if (value is BitsTag tag && !Values.SameRegisterKind(tag.Kind, kind))
                value = Values.From(tag.Kind, Raw.Of(valueBits));
            return found;
        }

        [MethodImpl(MethodImplOptions.AggressiveOptimization)]
        public static void Set(object owner, string name, char kind, Raw raw)
        {
            PropertyBag bag = ValuesOf(owner);
            if (Values.RegisterBits(kind, raw, out ulong valueBits)) bag.SetBits(name, BitsTag.Of(kind), valueBits);
            else bag[name] = Kept(Values.From(kind, raw));
        }

        // A Python stream is borrowed for one call only: it is never kept.
        public static object Kept(object value) => value is PythonStream ? null : value;

        public static bool TryGetStatic(Type owner, string name, out object value)
        {
            lock (statics) return statics.TryGetValue((owner, name), out value);
        }

        public static void SetStatic(Type owner, string name, object value)
        {
            lock (statics) statics[(owner, name)] = value;
        }
    }
}
