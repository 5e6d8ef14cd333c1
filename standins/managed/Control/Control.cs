// Control entries for tests, reached through the wrapper's
// brindle_create_delegate like any other entry. Strings come in as UTF-8 and
// go out as Python strs built by the module's own builder, so the module must
// have handed its callbacks over first.
using System;
using System.Collections.Generic;
using System.Runtime.InteropServices;
using Zelmio.Tolmar.Interop;

namespace Zelmio.Standin
{
    public static unsafe partial class Control
    {
        static string domainName, hostExePath;
        static readonly List<KeyValuePair<string, string>> domainProperties = new List<KeyValuePair<string, string>>();
        static readonly Dictionary<ulong, IntPtr> typeNamesUtf8 = new Dictionary<ulong, IntPtr>();

        // A new reference either way: ctypes' py_object result takes one.
        static IntPtr StrOrNone(string text)
        {
            if (text != null) return Module.MakeStr(text);
            IntPtr none = Module.None();
            Module.IncRef(none);
            return none;
        }

        // Called by the wrapper once coreclr_initialize succeeded.
        [UnmanagedCallersOnly]
        public static void RecordDomain(byte* exe, byte* domain, int count, byte** keys, byte** values)
        {
            hostExePath = Text.Utf8(exe);
            domainName = Text.Utf8(domain);
            domainProperties.Clear();
            for (int i = 0; i < count; i++)
                domainProperties.Add(new KeyValuePair<string, string>(Text.Utf8(keys[i]), Text.Utf8(values[i])));
        }

        [UnmanagedCallersOnly] public static IntPtr DomainName() => StrOrNone(domainName);
        [UnmanagedCallersOnly] public static IntPtr HostExePath() => StrOrNone(hostExePath);
        [UnmanagedCallersOnly] public static int DomainPropertyCount() => domainProperties.Count;
        // None past the end: an exception must not leave an entry.
        [UnmanagedCallersOnly] public static IntPtr DomainPropertyKey(int i) =>
            StrOrNone(i >= 0 && i < domainProperties.Count ? domainProperties[i].Key : null);
        [UnmanagedCallersOnly] public static IntPtr DomainPropertyValue(int i) =>
            StrOrNone(i >= 0 && i < domainProperties.Count ? domainProperties[i].Value : null);
        [UnmanagedCallersOnly] public static IntPtr AppContextData(byte* key) => StrOrNone(AppContext.GetData(Text.Utf8(key)) as string);
        [UnmanagedCallersOnly] public static IntPtr RuntimeVersion() => StrOrNone(Environment.Version.ToString());

        // Does no work: the benchmark times the runtime's own call transition with it.
        [UnmanagedCallersOnly] public static long Echo(long value) => value;

        [UnmanagedCallersOnly] public static long LiveHandles() => Handles.LiveCount;
        [UnmanagedCallersOnly] public static long DoubleFreeCount() => Faults.DoubleFrees;
        [UnmanagedCallersOnly] public static long FaultCount() => Faults.Count();
        [UnmanagedCallersOnly] public static IntPtr FaultEntry(long i) => StrOrNone(Faults.At(i));

        [UnmanagedCallersOnly]
        public static ulong NewObject(byte* type, byte* value) => Handles.New(MakeObject(Text.Utf8(type), Text.Utf8(value)));

        [UnmanagedCallersOnly]
        public static ulong NewObjectU16(byte* type, char* units, int count) =>
            Handles.New(MakeObject(Text.Utf8(type), units == null ? null : new string(units, 0, count)));

        // An object of the named type: a real one when the type exists and can
        // be made, else a name-only object carrying the string value.
        public static object MakeObject(string type, string value)
        {
            if (type == "System.String") return value ?? "";
            Type t = Handles.FindType(type);
            if (t != null && value == null && !t.IsAbstract && t.GetConstructor(Type.EmptyTypes) != null)
                return Activator.CreateInstance(t);
            return new NamedObject(type, value);
        }

        [UnmanagedCallersOnly] public static int ObjectExists(ulong h) => Handles.Exists(h) ? 1 : 0;

        [UnmanagedCallersOnly]
        public static int IsDisposed(ulong h)
        {
            object obj = Handles.Get(h);
            return obj == null ? -1 : Handles.IsDisposed(obj) ? 1 : 0;
        }

        [UnmanagedCallersOnly] public static IntPtr ObjectTypeName(ulong h) => StrOrNone(Handles.TypeNameOf(Handles.Get(h)));

        [UnmanagedCallersOnly]
        public static ulong ObjectTypeKey(ulong h)
        {
            object obj = Handles.Get(h);
            return obj == null ? 0 : Handles.TypeKeyOf(obj);
        }

        [UnmanagedCallersOnly] public static ulong TypeHandle(byte* name) => Handles.TypeHandleOfName(Text.Utf8(name));
        [UnmanagedCallersOnly] public static ulong TypeKey(byte* name) => Handles.TypeKeyOfName(Text.Utf8(name));
        [UnmanagedCallersOnly] public static void SetBaseType(byte* type, byte* baseName) => Handles.SetNamedBase(Text.Utf8(type), Text.Utf8(baseName));

        // The full name of a type handle as UTF-8 kept for the process, or null
        // (the sibling that shows managed types reads it).
        [UnmanagedCallersOnly]
        public static IntPtr TypeFullNameUtf8(ulong typeHandle)
        {
            if (!Handles.IsTypeHandle(typeHandle)) return IntPtr.Zero;
            lock (typeNamesUtf8)
            {
                if (!typeNamesUtf8.TryGetValue(typeHandle, out IntPtr text))
                {
                    object t = Handles.Get(typeHandle);
                    string name = t is Type rt ? rt.FullName : (t as NamedType)?.Name;
                    if (name == null) return IntPtr.Zero;
                    typeNamesUtf8[typeHandle] = text = Marshal.StringToCoTaskMemUTF8(name);
                }
                return text;
            }
        }

        [UnmanagedCallersOnly] public static void SetCallLogging(int on) => Calls.Logging = on != 0;
        [UnmanagedCallersOnly] public static int CallLogging() => Calls.Logging ? 1 : 0;
        [UnmanagedCallersOnly] public static void ClearCallLog() => Calls.Clear();

        // The call log as one str, entries separated by "\n" (no entry holds one:
        // the log quotes control characters).
        [UnmanagedCallersOnly] public static IntPtr CallLogText() => Module.MakeStr(string.Join("\n", Calls.Snapshot()));

        [UnmanagedCallersOnly]
        public static void ScriptException(byte* entry, byte* type, byte* message) =>
            Calls.ScriptException(Text.Utf8(entry), Text.Utf8(type), Text.Utf8(message));

        [UnmanagedCallersOnly] public static void ScriptResult(byte* entry, long value) => Calls.ScriptResult(Text.Utf8(entry), value);

        [UnmanagedCallersOnly]
        public static void ScriptOutcome(byte* entry, long value, byte* type, byte* message, int writes, long written) =>
            Calls.ScriptOutcome(Text.Utf8(entry), value, type == null ? null : Text.Utf8(type),
                                message == null ? "" : Text.Utf8(message), writes != 0, written);
        [UnmanagedCallersOnly] public static int ScriptPending(byte* entry) => Calls.Pending(Text.Utf8(entry));
        [UnmanagedCallersOnly] public static void ClearScripts() => Calls.ClearScripts();
        [UnmanagedCallersOnly]
        public static void CarryOnAfterStreamFailure(byte* entry) => Calls.CarryOnAfterStreamFailure(Text.Utf8(entry));

        // action: "SetLength" (to value) or "Close"; another is a fault.
        [UnmanagedCallersOnly]
        public static void TouchStreamOnNextCall(byte* entry, byte* action, long value)
        {
            string name = Text.Utf8(action);
            if (name == "SetLength") Calls.TouchStreams(Text.Utf8(entry), new Calls.Touch(Calls.StreamTouch.SetLength, value));
            else if (name == "Close") Calls.TouchStreams(Text.Utf8(entry), new Calls.Touch(Calls.StreamTouch.Close, 0));
            else Faults.Record("TouchStreamOnNextCall: no stream action " + name);
        }

        [UnmanagedCallersOnly] public static int ServicesStarted() => ExchangeHost.ServicesStarted ? 1 : 0;
        [UnmanagedCallersOnly] public static int InitServicesCount() => ExchangeHost.InitServicesCalls;

        static int SetterIndex(string name) => Array.IndexOf(Module.SetterNames, name);

        [UnmanagedCallersOnly]
        public static IntPtr StoredCallback(byte* setter)
        {
            int i = SetterIndex(Text.Utf8(setter));
            return i < 0 ? IntPtr.Zero : Module.Stored((Callback)i);
        }

        [UnmanagedCallersOnly]
        public static int CallbackWasSet(byte* setter)
        {
            int i = SetterIndex(Text.Utf8(setter));
            return i >= 0 && Module.WasSet((Callback)i) ? 1 : 0;
        }

        // ToStringOfObj without logging or scripts: a new str, or null after the
        // exception callback ran.
        [UnmanagedCallersOnly]
        public static IntPtr ObjectToString(ulong h)
        {
            try
            {
                IntPtr str = IntPtr.Zero;
                return ObjectHost.ToStringCore(h, &str) != 0 ? str : IntPtr.Zero;
            }
            catch (Exception e) { Module.Raise(e); return IntPtr.Zero; }
        }

        [UnmanagedCallersOnly] public static IntPtr RecordLayoutText() => Module.MakeStr(RecordLayouts.Describe());

        // Clears objects, call log, scripts and faults; keeps the domain and callbacks.
        [UnmanagedCallersOnly]
        public static void Reset()
        {
            Handles.FreeAll();
            Calls.Clear();
            Calls.ClearScripts();
            Faults.Clear();
        }
    }
}
