// Managed objects handed to the module are held by GCHandles; the handle's
// value is what crosses the boundary. Only handles this table handed out are
// ever turned back into objects, so a stale or foreign handle reads as
// unknown instead of touching freed memory.
using System;
using System.Collections.Generic;
using System.Runtime.InteropServices;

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
        // Read on every entry call: lock-free lookups.
        static readonly System.Collections.Concurrent.ConcurrentDictionary<ulong, byte> live =
            new System.Collections.Concurrent.ConcurrentDictionary<ulong, byte>();
        static readonly System.Collections.Concurrent.ConcurrentDictionary<ulong, byte> permanent =
            new System.Collections.Concurrent.ConcurrentDictionary<ulong, byte>();
        static readonly Dictionary<object, ulong> typeHandles = new Dictionary<object, ulong>();
        static readonly Dictionary<string, NamedType> namedTypes = new Dictionary<string, NamedType>();
        static readonly Dictionary<string, ulong> namedKeys = new Dictionary<string, ulong>();
        static readonly Dictionary<string, string> namedBases = new Dictionary<string, string>();
        // Weak, so a disposed object still goes to the collector once freed.
        static readonly System.Runtime.CompilerServices.ConditionalWeakTable<object, object> disposed =
            new System.Runtime.CompilerServices.ConditionalWeakTable<object, object>();
        static ulong lastNamedKey;

        public const string RuntimeTypeName = "System.RuntimeType";

        // A new handle to obj (0 for null).
        public static ulong New(object obj)
        {
            if (obj == null) return 0;
            ulong h = (ulong)GCHandle.ToIntPtr(GCHandle.Alloc(obj)).ToInt64();
            live[h] = 0;
            return h;
        }

        public static bool Exists(ulong handle) => live.ContainsKey(handle) || permanent.ContainsKey(handle);

        // The object behind a handle this table handed out, else null.
        public static object Get(ulong handle)
        {
            if (!live.ContainsKey(handle) && !permanent.ContainsKey(handle)) return null;
            return GCHandle.FromIntPtr((IntPtr)(long)handle).Target;
        }

        public static T Get<T>(ulong handle) where T : class => Get(handle) as T;

        public enum FreeResult { Freed, Permanent, Unknown }

        public static FreeResult Free(ulong handle)
        {
            if (permanent.ContainsKey(handle)) return FreeResult.Permanent;
            if (!live.TryRemove(handle, out _)) return FreeResult.Unknown;
            Retire(handle);
            return FreeResult.Freed;
        }

        public static long LiveCount => live.Count;

        // The runtime hands a freed GCHandle's value out again at once. A freed
        // handle first waits here, its object released, so a second free or a
        // stale use of it is still seen as unknown for a long while.
        const int RetiredKept = 1 << 16;
        static readonly Queue<ulong> retired = new Queue<ulong>();

        static void Retire(ulong handle)
        {
            GCHandle gc = GCHandle.FromIntPtr((IntPtr)(long)handle);
            gc.Target = null;
            ulong oldest = 0;
            lock (retired)
            {
                retired.Enqueue(handle);
                if (retired.Count > RetiredKept) oldest = retired.Dequeue();
            }
            if (oldest != 0) GCHandle.FromIntPtr((IntPtr)(long)oldest).Free();
        }

        // Frees every live handle (the objects go to the collector).
        public static void FreeAll()
        {
            foreach (ulong h in live.Keys)
                if (live.TryRemove(h, out _)) Retire(h);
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
                h = (ulong)GCHandle.ToIntPtr(GCHandle.Alloc(typeObject)).ToInt64();
                typeHandles[typeObject] = h;
                permanent[h] = 0;
                return h;
            }
        }

        public static bool IsTypeHandle(ulong handle) => permanent.ContainsKey(handle);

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
