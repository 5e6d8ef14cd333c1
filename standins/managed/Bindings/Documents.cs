// What a model writes when a method saves it to a stream, and what a
// constructor taking a stream reads back: a short text holding the model's
// type and its plain property values, so a save and a load make a real round
// trip through the caller's stream.
using System;
using System.Collections.Generic;
using System.Globalization;
using System.IO;
using System.Text;

namespace Zelmio.Tolmar.Interop
{
    static class Documents
    {
        const string Magic = "zelmio stand-in document";

        public static bool IsSave(Member m) => m.Role == Role.Method && m.Name.EndsWith("_Save", StringComparison.Ordinal);

        // The stream argument of an entry, if it has one.
        public static Stream StreamArgument(Member m, ReadOnlySpan<Raw> args)
        {
            for (int i = 0; i < m.Params.Length; i++)
                if (m.Params[i] == MKind.Stream && Values.From(MKind.Stream, args[i]) is Stream s) return s;
            return null;
        }

        // Does the touch to each stream argument and ignores a failure: the
        // Python error is taken, the call goes on.
        public static void TouchStreams(Member m, ReadOnlySpan<Raw> args, Calls.Touch touch)
        {
            for (int i = 0; i < m.Params.Length; i++)
            {
                if (m.Params[i] != MKind.Stream || !(Values.From(MKind.Stream, args[i]) is Stream s)) continue;
                try
                {
                    switch (touch.Kind)
                    {
                        case Calls.StreamTouch.SetLength: s.SetLength(touch.Value); break;
                        case Calls.StreamTouch.Close: s.Close(); break;
                        default:
                            if (s.CanRead) s.ReadByte();
                            else s.Write(new byte[] { 0 }, 0, 1);
                            break;
                    }
                }
                catch (IOException) { }
            }
        }

        public static void Save(object model, Stream stream, ReadOnlySpan<Raw> args, Member m)
        {
            var text = new StringBuilder();
            text.Append(Magic).Append('\n');
            text.Append("type=").Append(Handles.TypeNameOf(model)).Append('\n');
            for (int i = 0; i < m.Params.Length; i++)
            {
                if (m.Params[i] == MKind.Enum) text.Append("format=").Append(Arg.Int((int)args[i].Bits)).Append('\n');
                // The options a save was given, by their managed type.
                if (m.Params[i] == MKind.Class)
                {
                    object options = Values.From(MKind.Class, args[i]);
                    text.Append("options=").Append(options == null ? "None" : Handles.TypeNameOf(options)).Append('\n');
                }
            }
            if (model is ModelObject mo)
            {
                var names = mo.Names;
                names.Sort(StringComparer.Ordinal);
                foreach (string name in names)
                {
                    object value = mo.Boxed(name);
                    if (value is int or long or uint or ushort or bool or double or string)
                        text.Append(name).Append('=').Append(Convert.ToString(value, CultureInfo.InvariantCulture)).Append('\n');
                }
            }
            byte[] bytes = Encoding.UTF8.GetBytes(text.ToString());
            stream.Write(bytes, 0, bytes.Length);
            stream.Flush();
        }

        // Restores the integer and text properties a save wrote; other input is
        // refused the way a reader of an unknown format would.
        public static void Load(ModelObject model, Stream stream)
        {
            string text;
            using (var reader = new StreamReader(stream, Encoding.UTF8, false, 4096, leaveOpen: true)) text = reader.ReadToEnd();
            string[] lines = text.Split('\n');
            if (lines.Length == 0 || lines[0] != Magic) throw new InvalidDataException("the stream holds no document this library can read");
            for (int i = 1; i < lines.Length; i++)
            {
                int eq = lines[i].IndexOf('=');
                if (eq <= 0) continue;
                string name = lines[i].Substring(0, eq), value = lines[i].Substring(eq + 1);
                if (name == "type" || name == "format") continue;
                model[name] = int.TryParse(value, NumberStyles.Integer, CultureInfo.InvariantCulture, out int n) ? n : value;
            }
        }
    }
}
