// Managed objects handed to the module are held by a table of their own; a
// handle's value is what crosses the boundary. Only handles this table handed
// out are ever turned back into objects, so a stale or foreign handle reads as
// unknown instead of touching freed memory.
using System.Collections.Generic;
using System.Runtime.CompilerServices;
using System;

namespace Zelmio.Tolmar.Interop
{
    // An object of a type that exists only by name (test objects of arbitrary
    // types, and the type objects of such names).
    public sealed class NamedObject
    {
        public readonly string TypeName;
        public string Value;
        public NamedObject(string typeName, string value) { TypeName = typeName; Value = value; }
        public override string ToString() => Value ?? TypeName;
    }

    // The type object of a name-only type.
    public sealed class NamedType
    {
        public readonly string Name;
        public NamedType(string name) { Name = name; }
        public override string ToString() => Name;
    }

    // Anything that can be disposed through ObjectHost.Dispose keeps the flag here.
    public interface IDisposedFlag { bool Disposed { get; set; } }

    public static class Handles
    {
        static readonly object gate = new object();
        static readonly Dictionary<object, ulong> typeHandles = new Dictionary<object, ulong>();
        static readonly Dictionary<string, NamedType> namedTypes = new Dictionary<string, NamedType>();
        static readonly Dictionary<string, ulong> namedKeys = new Dictionary<string, ulong>();
        static readonly Dictionary<string, string> namedBases = new Dictionary<string, string>();
        // Weak, so a disposed object still goes to the collector once freed.
        static readonly System.Runtime.CompilerServices.ConditionalWeakTable<object, object> disposed =
            new System.Runtime.CompilerServices.ConditionalWeakTable<object, object>();
        static ulong lastNamedKey;

        public const string RuntimeTypeName = "System.RuntimeType";

        // A handle names a slot of this table: its low 32 bits the slot's index
        // plus one (so 0 stays null), its high 32 bits the slot's generation,
        // which every free advances. A freed, stale or foreign handle therefore
        // reads as unknown, and a lookup is an index and a compare.
        struct Slot
        {
            public object Target;
            public uint Generation;
            public bool Permanent;
        }

        static Slot[] slots = new Slot[1024];
        static int[] freeSlots = new int[1024];
        static int freeCount, usedSlots;
        static long liveCount;

        [MethodImpl(MethodImplOptions.AggressiveOptimization)]
        static ulong Allocate(object obj, bool permanent)
        {
            lock (gate)
            {
                int index;
                if (freeCount > 0) index = freeSlots[--freeCount];
                else
                {
                    if (usedSlots == slots.Length)
                    {
                        var grown = new Slot[slots.Length * 2];
                        System.Array.Copy(slots, grown, slots.Length);
                        slots = grown;
                    }
                    index = usedSlots++;
                    slots[index].Generation = 1;
                }
                ref Slot slot = ref slots[index];
                slot.Target = obj;
                slot.Permanent = permanent;
                if (!permanent) liveCount++;
                return (ulong)slot.Generation << 32 | (uint)(index + 1);
            }
        }

        // A new handle to obj (0 for null).
        public static ulong New(object obj) => obj == null ? 0 : Allocate(obj, false);

        public static bool Exists(ulong handle) => Get(handle) != null;

        // The object behind a handle this table handed out and did not free, else null.
        [MethodImpl(MethodImplOptions.AggressiveOptimization)]
        public static object Get(ulong handle)
        {
            Slot[] table = slots;
            ulong index = (handle & 0xFFFFFFFFUL) - 1;
            if (index >= (ulong)table.Length) return null;
            ref Slot slot = ref table[(int)index];
            return slot.Generation == (uint)(handle >> 32) ? slot.Target : null;
        }

        public static T Get<T>(ulong handle) where T : class => Get(handle) as T;

        public enum FreeResult { Freed, Permanent, Unknown }

        [MethodImpl(MethodImplOptions.AggressiveOptimization)]
        public static FreeResult Free(ulong handle)
        {
            lock (gate)
            {
                ulong index = (handle & 0xFFFFFFFFUL) - 1;
                if (index >= (ulong)usedSlots) return FreeResult.Unknown;
                ref Slot slot = ref slots[(int)index];
                if (slot.Generation != (uint)(handle >> 32) || slot.Target == null) return FreeResult.Unknown;
                if (slot.Permanent) return FreeResult.Permanent;
                Release(ref slot, (int)index);
                return FreeResult.Freed;
            }
        }

        [MethodImpl(MethodImplOptions.AggressiveOptimization)]
        static void Release(ref Slot slot, int index)
        {
            slot.Target = null;
            slot.Generation = slot.Generation == uint.MaxValue ? 1 : slot.Generation + 1;
            liveCount--;
            if (freeCount == freeSlots.Length) System.Array.Resize(ref freeSlots, freeSlots.Length * 2);
            freeSlots[freeCount++] = index;
        }

        public static long LiveCount { get { lock (gate) return liveCount; } }

        // Frees every live handle (the objects go to the collector).
        public static void FreeAll()
        {
            lock (gate)
            {
                for (int i = 0; i < usedSlots; i++)
                    if (slots[i].Target != null && !slots[i].Permanent) Release(ref slots[i], i);
            }
        }

        // ---- types ----------------------------------------------------------

        public static string TypeNameOf(object obj) => obj switch
        {
            null => null,
            NamedObject n => n.TypeName,
            NamedType => RuntimeTypeName,
            _ => obj.GetType().FullName,
        };

        // The type object of obj: a System.Type, or the NamedType of a name-only type.
        public static object TypeObjectOf(object obj) =>
            obj is NamedObject n ? NamedTypeOf(n.TypeName) : obj.GetType();

        public static NamedType NamedTypeOf(string name)
        {
            lock (gate)
            {
                if (!namedTypes.TryGetValue(name, out var t)) namedTypes[name] = t = new NamedType(name);
                return t;
            }
        }

        // The permanent handle of a type object: not live, never freed.
        public static ulong TypeHandle(object typeObject)
        {
            lock (gate)
            {
                if (typeHandles.TryGetValue(typeObject, out ulong h)) return h;
                h = Allocate(typeObject, true);
                typeHandles[typeObject] = h;
                return h;
            }
        }

        public static bool IsTypeHandle(ulong handle)
        {
            Slot[] table = slots;
            ulong index = (handle & 0xFFFFFFFFUL) - 1;
            return index < (ulong)table.Length && table[(int)index].Permanent
                && table[(int)index].Generation == (uint)(handle >> 32);
        }

        // The type handle for a full name: a real type when one by that name is
        // loaded, else the name-only type.
        public static ulong TypeHandleOfName(string name) => TypeHandle(FindType(name) ?? (object)NamedTypeOf(name));

        public static Type FindType(string name)
        {
            Type t = Type.GetType(name) ?? typeof(Handles).Assembly.GetType(name);
            return t;
        }

        // One key per type: real types by their runtime handle, name-only
        // types from a counter (small numbers, never a real handle's value).
        public static ulong TypeKeyOf(object obj) =>
            obj is NamedObject n ? NamedKey(n.TypeName) : (ulong)obj.GetType().TypeHandle.Value.ToInt64();

        public static ulong TypeKeyOfName(string name)
        {
            Type t = FindType(name);
            return t != null ? (ulong)t.TypeHandle.Value.ToInt64() : NamedKey(name);
        }

        static ulong NamedKey(string name)
        {
            lock (gate)
            {
                if (!namedKeys.TryGetValue(name, out ulong key)) namedKeys[name] = key = ++lastNamedKey;
                return key;
            }
        }

        public static void SetNamedBase(string type, string baseName)
        {
            lock (gate) { if (baseName == null) namedBases.Remove(type); else namedBases[type] = baseName; }
        }

        // True when obj is of the type behind typeObject, a base of it, or System.Object.
        public static bool IsOfType(object obj, object typeObject)
        {
            if (typeObject is Type t)
            {
                if (t == typeof(object)) return true;
                if (obj is NamedObject) return false;
                return t.IsInstanceOfType(obj);
            }
            if (typeObject is NamedType nt && obj is NamedObject n)
            {
                string name = n.TypeName;
                lock (gate)
                {
                    for (int guard = 0; name != null && guard < 64; guard++)
                    {
                        if (name == nt.Name) return true;
                        if (!namedBases.TryGetValue(name, out name)) break;
                    }
                }
            }
            return false;
        }

        // ---- disposal ---------------------------------------------------------

        public static void MarkDisposed(object obj)
        {
            if (obj is IDisposedFlag f) f.Disposed = true;
            else disposed.AddOrUpdate(obj, null);
        }

        public static bool IsDisposed(object obj)
        {
            if (obj is IDisposedFlag f) return f.Disposed;
            return disposed.TryGetValue(obj, out _);
        }
    }
}
