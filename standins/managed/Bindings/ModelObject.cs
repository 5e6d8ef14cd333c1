// The managed objects behind the generated classes. They behave plainly: a
// setter keeps the value it was given under the property's managed name, the
// getter hands it back. Every generated model class derives from ModelObject
// (or from its wrapped base's model class), so type checks follow the class
// hierarchy of the data.
using System;
using System.Collections.Generic;
using System.Runtime.CompilerServices;

namespace Zelmio.Tolmar.Interop
{
    public class ModelObject : IDisposedFlag
    {
        readonly Dictionary<string, object> values = new Dictionary<string, object>();

        public bool Disposed { get; set; }

        internal Dictionary<string, object> Values => values;
    }

    // Where property values live: on a model object itself, beside any other
    // object a handle may name (a getter may be called on a foreign object),
    // and per class for static fields.
    static class PropertyStore
    {
        static readonly ConditionalWeakTable<object, Dictionary<string, object>> foreign =
            new ConditionalWeakTable<object, Dictionary<string, object>>();
        static readonly Dictionary<(Type, string), object> statics = new Dictionary<(Type, string), object>();

        static Dictionary<string, object> ValuesOf(object owner) =>
            owner is ModelObject model ? model.Values : foreign.GetValue(owner, _ => new Dictionary<string, object>());

        public static bool TryGet(object owner, string name, out object value)
        {
            var values = ValuesOf(owner);
            lock (values) return values.TryGetValue(name, out value);
        }

        public static void Set(object owner, string name, object value)
        {
            var values = ValuesOf(owner);
            lock (values) values[name] = value;
        }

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
