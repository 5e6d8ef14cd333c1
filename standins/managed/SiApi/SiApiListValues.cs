// The managed collections behind the collection, list, array and array-list
// wrapper types, and the values they hold.
//
// Each kind is a real collection: a list is a List<object>, an array an
// object[], an array list an ArrayList; the collection, the read-only
// collection base and the collection base are small classes over an
// ArrayList. Elements are managed values (null, bool, long, ulong, double,
// string, byte[] and managed objects), read from the module's VariantArgs and
// built back into Python objects only through the callbacks the module handed
// over. No element is a Python object, so a collection never holds a Python
// reference and may die with the collector.
//
// Equality is the managed one (values of different kinds are never equal;
// objects are equal when they are the same or their string values are);
// sorting compares numbers with numbers, strings ordinally, and fails on
// anything else.
using System;
using System.Collections;
using System.Collections.Generic;
using System.Reflection;
using System.Reflection.Emit;
using System.Runtime.CompilerServices;

namespace Zelmio.Standin
{
    // The collections that keep their elements in an ArrayList of their own.
    public interface IListStorage
    {
        ArrayList Items { get; }
    }

    // An ICollection that is no IList: reached by length, membership and enumeration only.
    public class Collection : ICollection, IListStorage
    {
        readonly ArrayList items = new ArrayList();
        public ArrayList Items => items;
        public int Count => items.Count;
        public bool IsSynchronized => false;
        public object SyncRoot => items.SyncRoot;
        public void CopyTo(Array array, int index) => items.CopyTo(array, index);
        public IEnumerator GetEnumerator() => items.GetEnumerator();
    }

    public class ReadOnlyCollection : System.Collections.ReadOnlyCollectionBase, IListStorage
    {
        public ArrayList Items => InnerList;
    }

    // InnerList, not the validating IList of CollectionBase, which refuses null.
    public class CollectionBase : System.Collections.CollectionBase, IListStorage
    {
        public ArrayList Items => InnerList;
    }
}

namespace Zelmio.Tolmar.Interop
{
    using Zelmio.Standin;

    public static unsafe class ListValues
    {
        // ---- the kinds -----------------------------------------------------------------

        public const int KindCollection = 0, KindReadOnlyBase = 1, KindList = 2, KindCollectionBase = 3,
            KindArray = 4, KindArrayList = 5;

        static readonly Type[] kindTypes =
        {
            typeof(Collection), typeof(ReadOnlyCollection), typeof(List<object>), typeof(Standin.CollectionBase),
            typeof(object[]), typeof(ArrayList),
        };

        static readonly object typesGate = new object();
        static readonly Dictionary<string, Type> namedTypes = new Dictionary<string, Type>();
        static ModuleBuilder namedModule;

        // A new collection of the kind holding the values; typeName, when given,
        // names its type (a loaded type of the kind, else a type made under that
        // name deriving from the kind's own; an array must name an array type).
        public static object New(int kind, string typeName, IList<object> values)
        {
            if (kind < KindCollection || kind > KindArrayList) return null;
            Type type = typeName == null ? kindTypes[kind] : TypeNamed(kind, typeName);
            if (type.IsArray)
            {
                Array array = Array.CreateInstance(type.GetElementType(), values.Count);
                for (int i = 0; i < values.Count; i++) array.SetValue(values[i], i);
                return array;
            }
            object collection = Activator.CreateInstance(type);
            IList items = ItemsOf(collection);
            foreach (object value in values) items.Add(value);
            return collection;
        }

        static Type TypeNamed(int kind, string name)
        {
            Type kindType = kindTypes[kind];
            Type found = Handles.FindType(name);
            if (found != null && kindType.IsAssignableFrom(found) && !found.IsAbstract) return found;
            if (kind == KindArray)
                throw new ArgumentException("'" + name + "' is no array type");
            lock (typesGate)
            {
                if (namedTypes.TryGetValue(name, out Type made)) return made;
                if (namedModule == null)
                {
                    var assembly = AssemblyBuilder.DefineDynamicAssembly(
                        new AssemblyName("Zelmio.Standin.NamedCollections"), AssemblyBuilderAccess.Run);
                    namedModule = assembly.DefineDynamicModule("Zelmio.Standin.NamedCollections");
                }
                TypeBuilder builder = namedModule.DefineType(name, TypeAttributes.Public | TypeAttributes.Class, kindType);
                builder.DefineDefaultConstructor(MethodAttributes.Public);
                made = builder.CreateType();
                if (!kindType.IsAssignableFrom(made)) throw new ArgumentException("'" + name + "' was made already");
                namedTypes[name] = made;
                return made;
            }
        }

        // The elements of a collection the list entries serve, or null.
        public static IList ItemsOf(object collection) => collection switch
        {
            IListStorage storage => storage.Items,
            ITypedList typed => typed.Items,
            IList list => list,
            _ => null,
        };

        // ---- what tests can make a collection do -----------------------------------------

        sealed class Extras { public int LengthBias; public long Reserved; }

        static readonly ConditionalWeakTable<object, Extras> extras = new ConditionalWeakTable<object, Extras>();

        static Extras ExtrasOf(object collection) => extras.GetValue(collection, _ => new Extras());

        public static int LengthBias(object collection) => extras.TryGetValue(collection, out Extras e) ? e.LengthBias : 0;
        public static void SetLengthBias(object collection, int bias) => ExtrasOf(collection).LengthBias = bias;

        // The room EnsureCapacity asked for, as opposed to what the collection grew to on its own.
        public static long Reserved(object collection) => extras.TryGetValue(collection, out Extras e) ? e.Reserved : 0;
        public static void Reserve(object collection, long room)
        {
            Extras e = ExtrasOf(collection);
            e.Reserved = Math.Max(e.Reserved, room);
        }

        // The switch of the bulk entries: accept, or hand the work back with this result.
        public static volatile bool BulkAccept = true;
        public static volatile int BulkDeclineResult;

        // ---- reading -------------------------------------------------------------------

        public static PyStaticCallbacks* Table
        {
            get
            {
                PyStaticCallbacks* table = Module.Static;
                if (table == null || Module.ObjApi == null)
                    throw new InvalidOperationException("the module handed over no PyStaticCallbacks");
                return table;
            }
        }

        public static string Describe(VariantArg* variant) =>
            Arg.Quote("variant:" + (variant == null ? -1 : variant->Code).ToString(System.Globalization.CultureInfo.InvariantCulture));

        // The managed value of the argument, as managed code reads it. Throws
        // PythonErrorPending when a reader failed.
        public static object Read(VariantArg* variant)
        {
            PyStaticCallbacks* table = Table;
            ValueReaders* r = table->Readers;
            IntPtr o = variant->Object;
            switch (variant->Code)
            {
                case VariantCode.None:
                    return null;
                case VariantCode.Bool:
                    return r->ReadTruth(o) != 0;
                case VariantCode.Int:
                {
                    long integer;
                    switch (r->ReadInteger(o, &integer))
                    {
                        case 1:
                        case 2: return integer;
                        case 3: return unchecked((ulong)integer);
                        default: throw new PythonErrorPending();
                    }
                }
                case VariantCode.Float:
                {
                    double number;
                    if (r->ReadDouble(o, &number) == 0) throw new PythonErrorPending();
                    return number;
                }
                case VariantCode.Str:
                {
                    StrView view = default;
                    if (r->FillStrView(o, &view) == 0) throw new PythonErrorPending();
                    return Text.Of(&view) ?? "";
                }
                case VariantCode.Bytes:
                    return ReadBytes(table->Buffer, o);
                case VariantCode.Object:
                case VariantCode.Struct:
                    return Handles.Get(variant->Handle) ?? throw new NullReferenceException();
                default:
                    throw new NotSupportedException("the stand-in collections hold no values of variant code " + variant->Code);
            }
        }

        static byte[] ReadBytes(BufferHolder* h, IntPtr o)
        {
            int size = h->Size();
            byte* holder = stackalloc byte[Math.Max(size, 1)];
            h->Init(holder);
            ByteArrayView view = new ByteArrayView { Held = 0, Length = -1, Data = null };
            int got = h->Get(o, holder, &view);
            byte[] bytes = got != 0 && view.Length > 0 ? new ReadOnlySpan<byte>(view.Data, view.Length).ToArray() : Array.Empty<byte>();
            if (view.Held == 1) h->Release(holder);
            if (got == 0) throw new PythonErrorPending();
            return bytes;
        }

        // ---- building --------------------------------------------------------------------

        // A new reference to the value as a Python object; throws
        // PythonErrorPending when a builder failed.
        public static IntPtr Build(object value)
        {
            ValueBuilders* b = Table->Builders;
            IntPtr built;
            switch (value)
            {
                case null:
                {
                    built = Module.None();
                    Module.IncRef(built);
                    break;
                }
                case bool flag: built = b->BuildBool((byte)(flag ? 1 : 0)); break;
                case long integer: built = b->BuildInt64(integer); break;
                case ulong integer: built = b->BuildUInt64(integer); break;
                case int integer: built = b->BuildInt64(integer); break;
                case uint integer: built = b->BuildUInt64(integer); break;
                case short integer: built = b->BuildInt64(integer); break;
                case ushort integer: built = b->BuildUInt64(integer); break;
                case sbyte integer: built = b->BuildInt64(integer); break;
                case byte integer: built = b->BuildUInt64(integer); break;
                case double number: built = b->BuildDouble(number); break;
                case float number: built = b->BuildDouble(number); break;
                case string text: built = Module.MakeStr(text); break;
                case byte[] bytes: built = Module.MakeBytes(bytes); break;
                default:
                    // The module owns the new handle from here, also when wrapping fails.
                    built = b->WrapByRuntimeType(Handles.New(value), Handles.TypeKeyOf(value));
                    break;
            }
            if (built == IntPtr.Zero) throw new PythonErrorPending();
            return built;
        }

        // ---- equality and order ------------------------------------------------------------

        static bool IsIntegral(object v) => v is long || v is ulong;

        // -1, 0, 1 between two integers of either signedness (a ulong here is
        // always beyond long.MaxValue, but compare it as any ulong).
        static int CompareIntegral(object a, object b)
        {
            if (a is ulong x && b is ulong y) return x.CompareTo(y);
            if (a is ulong ua) return (long)b < 0 ? 1 : ua.CompareTo((ulong)(long)b);
            if (b is ulong ub) return (long)a < 0 ? -1 : ((ulong)(long)a).CompareTo(ub);
            return ((long)a).CompareTo((long)b);
        }

        static string StringValueOf(object obj) => obj switch
        {
            NamedObject n => n.Value,
            NamedType t => t.Name,
            Type t => t.FullName,
            _ => null,
        };

        public static bool ValuesEqual(object a, object b)
        {
            if (IsIntegral(a) && IsIntegral(b)) return CompareIntegral(a, b) == 0;
            if (a == null || b == null) return a == null && b == null;
            if (a.GetType() != b.GetType() && !(IsObject(a) && IsObject(b))) return false;
            switch (a)
            {
                case bool x: return x == (bool)b;
                case double x: return x == (double)b;
                case string x: return x == (string)b;
                case byte[] x: return new ReadOnlySpan<byte>(x).SequenceEqual(new ReadOnlySpan<byte>((byte[])b));
            }
            if (ReferenceEquals(a, b)) return true;
            string sa = StringValueOf(a), sb = StringValueOf(b);
            if (sa != null || sb != null) return sa != null && sb != null && sa == sb;
            return a.GetType().IsValueType && a.Equals(b);
        }

        static bool IsObject(object v) => !(v is bool || v is long || v is ulong || v is double || v is string || v is byte[]);

        // The sort class of a value: 0 null, 1 integral, 2 double, 3 bool, 4 text, -1 none.
        static int OrderClass(object v) => v switch
        {
            null => 0,
            long or ulong => 1,
            double => 2,
            bool => 3,
            string => 4,
            _ => -1,
        };

        // Comparer.Default's order: null first, then values of one comparable kind.
        public static int Compare(object a, object b)
        {
            if (a == null || b == null) return a == null ? (b == null ? 0 : -1) : 1;
            switch (a)
            {
                case double x: return x < (double)b ? -1 : x > (double)b ? 1 : 0;
                case bool x: return x.CompareTo((bool)b);
                case string x: return Math.Sign(string.CompareOrdinal(x, (string)b));
                default: return CompareIntegral(a, b);
            }
        }

        // Sorts the elements in place, stably both ways (as Python's sort is);
        // two or more elements of no common order fail before anything moves.
        public static void Sort(IList items, bool reverse)
        {
            int common = 0, present = 0;
            bool unordered = false;
            var values = new object[items.Count];
            for (int i = 0; i < values.Length; i++)
            {
                object v = values[i] = items[i];
                int c = OrderClass(v);
                if (c == 0) continue;
                present++;
                if (c < 0 || (common != 0 && c != common)) unordered = true;
                common = c;
            }
            if (unordered && present > 1)
                throw new InvalidOperationException("Failed to compare two elements in the array.");
            var order = new int[values.Length];
            for (int i = 0; i < order.Length; i++) order[i] = i;
            // Ties fall back on the original position, which keeps the sort stable.
            Array.Sort(order, (x, y) =>
            {
                int c = reverse ? Compare(values[y], values[x]) : Compare(values[x], values[y]);
                return c != 0 ? c : x.CompareTo(y);
            });
            for (int i = 0; i < order.Length; i++) items[i] = values[order[i]];
        }
    }
}
