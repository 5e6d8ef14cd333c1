// Every entry opens with the same bookkeeping: the call log (entry name and
// decoded arguments) and the outcome a test scripted for the entry's next call.
// Arguments become log text only here (Arg), so secrets are masked in one place.
using System.Collections.Generic;
using System.Globalization;
using System.Runtime.CompilerServices;
using System.Text;
using System;

namespace Zelmio.Tolmar.Interop
{
    public static unsafe class Arg
    {
        public const string Out = "out";
        public static string Handle(ulong h) => h.ToString(CultureInfo.InvariantCulture);
        public static string Int(long v) => v.ToString(CultureInfo.InvariantCulture);
        public static string Bool(bool v) => v ? "true" : "false";
        public static string Ptr(void* p) => p == null ? "null" : "ptr";
        public static string Ptr(IntPtr p) => p == IntPtr.Zero ? "null" : "ptr";
        public static string Real(double v) => v.ToString("R", CultureInfo.InvariantCulture);

        public static string Ref(ObjectRef* r) =>
            r == null ? "null" : (r->Kind == ObjectKind.Struct ? "struct:" : "ref:") + Handle(r->Handle);

        public static string Str(StrView* view) => view == null || view->Length < 0 ? "None" : Quote(Text.Of(view));

        // Never looks at the value itself.
        public static string Secret(StrView* view) => view == null || view->Length < 0 ? "None" : "***";
        public static string Secret(bool isNone) => isNone ? "None" : "***";

        public static string Quote(string text)
        {
            var b = new StringBuilder(text.Length + 2).Append('"');
            for (int i = 0; i < text.Length; i++)
            {
                char c = text[i];
                switch (c)
                {
                    case '"': b.Append("\\\""); break;
                    case '\\': b.Append("\\\\"); break;
                    case '\n': b.Append("\\n"); break;
                    case '\r': b.Append("\\r"); break;
                    case '\t': b.Append("\\t"); break;
                    default:
                        if (c < 0x20 || c == 0x7F) b.Append("\\x").Append(((int)c).ToString("x2"));
                        else if (char.IsHighSurrogate(c) && i + 1 < text.Length && char.IsLowSurrogate(text[i + 1]))
                            b.Append(c).Append(text[++i]);
                        else if (char.IsSurrogate(c)) b.Append('\uFFFD');
                        else b.Append(c);
                        break;
                }
            }
            return b.Append('"').ToString();
        }
    }

    public static unsafe class Calls
    {
        static readonly object gate = new object();
        static readonly List<string> log = new List<string>();
        public static volatile bool Logging = Environment.GetEnvironmentVariable("ZELMIO_STANDIN_CALL_LOG") != "0";

        // Appends "<Class short name>.<Method>(<args>)".
        public static void Log(string classFullName, string method, params string[] args)
        {
            if (!Logging) return;
            int dot = classFullName.LastIndexOf('.');
            string line = classFullName.Substring(dot + 1) + "." + method + "(" + string.Join(", ", args) + ")";
            lock (gate) log.Add(line);
        }

        public static string[] Snapshot() { lock (gate) return log.ToArray(); }
        public static void Clear() { lock (gate) log.Clear(); }

        // ---- scripted outcomes ------------------------------------------------

        // IsException: thrown, so the entry's own handler raises it and returns its
        // failure value. Raises: raised through the callback as the entry returns
        // Value, the error left pending. Writes: Written stored in the result slot.
        sealed class Outcome
        {
            public bool IsException, Raises, Writes;
            public string TypeText, Message;
            public long Value, Written;
        }

        static readonly Dictionary<string, Queue<Outcome>> scripts = new Dictionary<string, Queue<Outcome>>();
        static volatile int scriptCount;

        public static void ScriptException(string entry, string typeText, string message) =>
            Enqueue(entry, new Outcome { IsException = true, TypeText = typeText, Message = message });

        public static void ScriptResult(string entry, long value) => Enqueue(entry, new Outcome { Value = value });

        // Any mix a faulty entry may report: a status, an error it left pending
        // (typeText null: none) and a value it wrote to its result slot.
        public static void ScriptOutcome(string entry, long value, string typeText, string message,
                                         bool writes, long written) =>
            Enqueue(entry, new Outcome { Value = value, Raises = typeText != null, TypeText = typeText,
                                         Message = message, Writes = writes, Written = written });

        static void Enqueue(string entry, Outcome o)
        {
            lock (gate)
            {
                if (!scripts.TryGetValue(entry, out var q)) scripts[entry] = q = new Queue<Outcome>();
                q.Enqueue(o);
                scriptCount++;
            }
        }

        public static int Pending(string entry) { lock (gate) return scripts.TryGetValue(entry, out var q) ? q.Count : 0; }
        public static void ClearScripts()
        {
            lock (gate)
            {
                scripts.Clear();
                scriptCount = 0;
                touches.Clear();
                touchCount = 0;
            }
        }

        // ---- a callback failure caught by managed code ---------------------------

        // Entries whose next call first does one thing to each stream argument,
        // catches a failure there and carries on: what a library does when it
        // probes or trims a stream and ignores the error. Probe reads one byte
        // (writes one where the stream cannot read); SetLength and Close call
        // the Stream members of those names.
        public enum StreamTouch { Probe, SetLength, Close }

        public readonly struct Touch
        {
            public readonly StreamTouch Kind;
            public readonly long Value;  // SetLength's length
            public Touch(StreamTouch kind, long value) { Kind = kind; Value = value; }
        }

        static readonly Dictionary<string, Queue<Touch>> touches = new Dictionary<string, Queue<Touch>>();
        static volatile int touchCount;

        public static void CarryOnAfterStreamFailure(string entry) => TouchStreams(entry, new Touch(StreamTouch.Probe, 0));

        public static void TouchStreams(string entry, Touch touch)
        {
            lock (gate)
            {
                if (!touches.TryGetValue(entry, out var q)) touches[entry] = q = new Queue<Touch>();
                q.Enqueue(touch);
                touchCount++;
            }
        }

        [MethodImpl(MethodImplOptions.AggressiveOptimization)]
        public static bool TouchesStreams(string classFullName, string method, out Touch touch)
        {
            touch = default;
            return touchCount != 0 && TakeTouch(classFullName + "." + method, out touch);
        }

        static bool TakeTouch(string entry, out Touch touch)
        {
            touch = default;
            lock (gate)
            {
                if (!touches.TryGetValue(entry, out var q) || q.Count == 0) return false;
                touch = q.Dequeue();
                if (q.Count == 0) touches.Remove(entry);
                touchCount--;
                return true;
            }
        }

        // True when a test scripted this call: the entry then does no work and
        // returns value. A scripted exception is thrown here, so the entry's
        // own handler raises it and returns its failure value.
        [MethodImpl(MethodImplOptions.AggressiveOptimization)]
        public static bool Scripted(string classFullName, string method, out long value)
        {
            value = 0;
            return scriptCount != 0 && Take(classFullName, method, null, out value);
        }

        // The same for an entry with a 64-bit result slot, which a scripted
        // outcome may write.
        [MethodImpl(MethodImplOptions.AggressiveOptimization)]
        public static bool Scripted(string classFullName, string method, out long value, void* slot)
        {
            value = 0;
            return scriptCount != 0 && Take(classFullName, method, slot, out value);
        }

        static bool Take(string classFullName, string method, void* slot, out long value)
        {
            value = 0;
            Outcome o;
            lock (gate)
            {
                if (!scripts.TryGetValue(classFullName + "." + method, out var q) || q.Count == 0) return false;
                o = q.Dequeue();
                scriptCount--;
            }
            if (o.IsException) throw new ScriptedException(o.TypeText, o.Message);
            if (o.Writes)
            {
                if (slot != null) *(long*)slot = o.Written;
                else Faults.Record(classFullName + "." + method + " has no result slot a script may write");
            }
            if (o.Raises) Module.Raise(o.TypeText, o.Message);
            value = o.Value;
            return true;
        }
    }
}
