// The callbacks the module handed over through ExchangeHost.Set*, and the few
// things every entry does with them: build strs and bytes, raise exceptions.
// Managed code calls back only on the thread that called it.
using System;
using System.Text;

namespace Zelmio.Tolmar.Interop
{
    public enum Callback
    {
        Exception, CatchAndClearError, U16StrBuilder, PyStrBuilder, PyUnraisableStrBuilder,
        PyBytesBuilder, PyObjApi, PyStatic, PyGeneric, Count
    }

    public static unsafe class Module
    {
        public static readonly string[] SetterNames =
        {
            "SetExceptionCallback", "SetCatchAndClearErrorCallback", "SetU16StrBuilderCallback",
            "SetPyStrBuilderCallback", "SetPyUnraisableStrBuilderCallback", "SetPyBytesBuilderCallback",
            "SetPyObjApiCallbacks", "SetPyStaticCallbacks", "SetPyGenericCallbacks",
        };

        static readonly IntPtr[] stored = new IntPtr[(int)Callback.Count];
        static readonly bool[] wasSet = new bool[(int)Callback.Count];

        public static void Store(Callback which, IntPtr value)
        {
            stored[(int)which] = value;
            wasSet[(int)which] = true;
        }

        public static IntPtr Stored(Callback which) => stored[(int)which];
        public static bool WasSet(Callback which) => wasSet[(int)which];

        public static PyStaticCallbacks* Static => (PyStaticCallbacks*)stored[(int)Callback.PyStatic];
        public static PyObjApiCallbacks* ObjApi => (PyObjApiCallbacks*)stored[(int)Callback.PyObjApi];

        // A new str, or null (with a fault recorded) when no builder was handed over.
        public static IntPtr MakeStr(string text)
        {
            var build = (delegate* unmanaged<char*, int, IntPtr>)stored[(int)Callback.PyStrBuilder];
            if (build == null) { Faults.Record("no SetPyStrBuilderCallback before a str was built"); return IntPtr.Zero; }
            fixed (char* units = text) return build(units, text.Length);
        }

        // A new native wide string (the module's own object), or null.
        public static IntPtr MakeU16Str(string text)
        {
            var build = (delegate* unmanaged<char*, int, IntPtr>)stored[(int)Callback.U16StrBuilder];
            if (build == null) { Faults.Record("no SetU16StrBuilderCallback before a wide string was built"); return IntPtr.Zero; }
            fixed (char* units = text) return build(units, text.Length);
        }

        public static IntPtr MakeBytes(ReadOnlySpan<byte> bytes)
        {
            var build = (delegate* unmanaged<byte*, int, IntPtr>)stored[(int)Callback.PyBytesBuilder];
            if (build == null) { Faults.Record("no SetPyBytesBuilderCallback before bytes were built"); return IntPtr.Zero; }
            fixed (byte* data = bytes) return build(data, bytes.Length);
        }

        // Borrowed: add a reference before handing it out as a result.
        public static IntPtr None()
        {
            var api = ObjApi;
            return api == null ? IntPtr.Zero : api->ReturnNone();
        }

        public static void IncRef(IntPtr obj) { var api = ObjApi; if (api != null && obj != IntPtr.Zero) api->IncRef(obj); }
        public static void DecRef(IntPtr obj) { var api = ObjApi; if (api != null && obj != IntPtr.Zero) api->DecRef(obj); }

        // Raises a managed exception in Python through the module's exception
        // callback, which consumes both strs.
        public static void Raise(string typeText, string message)
        {
            var raise = (delegate* unmanaged<IntPtr, IntPtr, void>)stored[(int)Callback.Exception];
            if (raise == null) { Faults.Record("no SetExceptionCallback before " + typeText + " was raised"); return; }
            IntPtr type = MakeStr(typeText);
            IntPtr text = MakeStr(message ?? "");
            if (type == IntPtr.Zero || text == IntPtr.Zero)
            {
                DecRef(type);
                DecRef(text);
                Faults.Record("could not build the strs of " + typeText);
                return;
            }
            raise(type, text);
        }

        // What every entry does with an exception that reached it.
        public static void Raise(Exception e)
        {
            if (e is ScriptedException s) Raise(s.TypeText, s.Message);
            else Raise(e.GetType().FullName, e.Message);
        }

        public static void RaiseNullReference() =>
            Raise("System.NullReferenceException", "Object reference not set to an instance of an object.");

        // The Python error pending on this thread, taken and cleared through the
        // module's catcher: its text, or null when none was pending.
        public static string CatchAndClear()
        {
            var katch = (delegate* unmanaged<IntPtr*, StrView*, int>)stored[(int)Callback.CatchAndClearError];
            if (katch == null) return null;
            IntPtr holder = IntPtr.Zero;
            StrView view = default;
            int caught = katch(&holder, &view);
            string text = caught == 0 ? Text.Of(&view) : null;  // 0: an error was taken
            DecRef(holder);
            return text;
        }
    }

    // A callback into Python failed and left its error pending: the entry
    // returns its failure value without raising another.
    public sealed class PythonErrorPending : Exception { }

    // A managed exception whose type text was scripted by a test.
    public sealed class ScriptedException : Exception
    {
        public readonly string TypeText;
        public ScriptedException(string typeText, string message) : base(message) { TypeText = typeText; }
    }

    public static unsafe class Text
    {
        // The string a StrView shows, or null for None. Code points of width 4
        // become surrogate pairs; lone surrogates are kept.
        public static string Of(StrView* view)
        {
            if (view == null || view->Length < 0) return null;
            int n = view->Length;
            if (n == 0 || view->Data == null) return "";
            switch (view->Width)
            {
                case 1:
                {
                    var chars = new char[n];
                    byte* p = (byte*)view->Data;
                    for (int i = 0; i < n; i++) chars[i] = (char)p[i];
                    return new string(chars);
                }
                case 2: return new string((char*)view->Data, 0, n);
                case 4:
                {
                    var b = new StringBuilder(n);
                    uint* p = (uint*)view->Data;
                    for (int i = 0; i < n; i++)
                    {
                        uint cp = p[i];
                        if (cp >= 0x10000 && cp <= 0x10FFFF)
                        {
                            cp -= 0x10000;
                            b.Append((char)(0xD800 + (cp >> 10))).Append((char)(0xDC00 + (cp & 0x3FF)));
                        }
                        else b.Append((char)cp);
                    }
                    return b.ToString();
                }
                default: throw new ArgumentException("bad code-unit width " + view->Width);
            }
        }

        public static string Utf8(byte* text) =>
            text == null ? null : Encoding.UTF8.GetString(System.Runtime.InteropServices.MemoryMarshal.CreateReadOnlySpanFromNullTerminated(text));
    }

    // Things the module did wrong (double free, call after shutdown, missing
    // callback): kept for the control entries, never fatal.
    public static class Faults
    {
        static readonly object gate = new object();
        static readonly System.Collections.Generic.List<string> Entries = new System.Collections.Generic.List<string>();
        public static long DoubleFrees;

        public static void Record(string what) { lock (gate) Entries.Add(what); }

        public static void RecordDoubleFree(ulong handle)
        {
            lock (gate) { DoubleFrees++; Entries.Add("FreeInstance of unknown or freed handle " + handle); }
        }

        public static void Clear() { lock (gate) { Entries.Clear(); DoubleFrees = 0; } }
        public static int Count() { lock (gate) return Entries.Count; }
        public static string At(long i) { lock (gate) return i >= 0 && i < Entries.Count ? Entries[(int)i] : null; }
    }
}
