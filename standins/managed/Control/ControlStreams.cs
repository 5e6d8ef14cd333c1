// Control entries for the objects the SiApi* classes serve: streams,
// enumerables, enumerators and disposables, and second handles to an object.
// A failure is raised in Python like any entry's.
using System;
using System.Collections;
using System.IO;
using System.Runtime.InteropServices;
using Zelmio.Tolmar.Interop;

namespace Zelmio.Standin
{
    public static unsafe partial class Control
    {
        const int StreamRead = 1, StreamWrite = 2, StreamSeek = 4, StreamAll = 7;

        // A new stream holding count bytes at position 0. Flags: 1 readable,
        // 2 writable, 4 seekable. Without a type name and with every flag it is
        // a plain System.IO.MemoryStream, else a ByteStream (of the named type).
        [UnmanagedCallersOnly]
        public static ulong NewStream(byte* data, long count, int flags, byte* typeName)
        {
            try
            {
                string name = Text.Utf8(typeName);
                Stream stream = name == null && flags == StreamAll
                    ? new MemoryStream()
                    : (Stream)StandinTypes.New(name, typeof(ByteStream));
                if (count > 0) stream.Write(new ReadOnlySpan<byte>(data, checked((int)count)));
                stream.Position = 0;
                if (stream is ByteStream own) SetFlags(own, flags);
                else if (flags != StreamAll) throw new ArgumentException(name + " cannot refuse reading, writing or seeking");
                return Handles.New(stream);
            }
            catch (Exception e) { Module.Raise(e); return 0; }
        }

        static void SetFlags(ByteStream stream, int flags)
        {
            stream.Readable = (flags & StreamRead) != 0;
            stream.Writable = (flags & StreamWrite) != 0;
            stream.Seekable = (flags & StreamSeek) != 0;
        }

        // The stream's bytes, also once closed; None for a handle that is no MemoryStream.
        [UnmanagedCallersOnly]
        public static IntPtr StreamBytes(ulong handle)
        {
            try
            {
                if (!(Handles.Get(handle) is MemoryStream stream)) return NewNone();
                return Module.MakeBytes(stream.ToArray());
            }
            catch (Exception e) { Module.Raise(e); return IntPtr.Zero; }
        }

        static IntPtr NewNone()
        {
            IntPtr none = Module.None();
            Module.IncRef(none);
            return none;
        }

        // -1 for a handle that is no stream, and for a closed stream other
        // than a ByteStream (which alone remembers where it was).
        [UnmanagedCallersOnly]
        public static long StreamPosition(ulong handle)
        {
            object obj = Handles.Get(handle);
            if (obj is ByteStream own) return own.LastPosition;
            return obj is Stream stream && (stream.CanRead || stream.CanWrite || stream.CanSeek) ? stream.Position : -1;
        }

        // 1 closed, 0 open, -1 no stream. A stream other than a ByteStream is
        // closed when it can do nothing any more.
        [UnmanagedCallersOnly]
        public static int StreamClosed(ulong handle)
        {
            object obj = Handles.Get(handle);
            if (obj is ByteStream own) return own.Closed ? 1 : 0;
            if (obj is Stream stream) return stream.CanRead || stream.CanWrite || stream.CanSeek ? 0 : 1;
            return -1;
        }

        // 1, or 0 for a handle that is no ByteStream.
        [UnmanagedCallersOnly]
        public static int SetStreamFlags(ulong handle, int flags)
        {
            if (!(Handles.Get(handle) is ByteStream stream)) return 0;
            SetFlags(stream, flags);
            return 1;
        }

        // A new, empty Items (of the named type).
        [UnmanagedCallersOnly]
        public static ulong NewEnumerable(byte* typeName)
        {
            try { return Handles.New(StandinTypes.New(Text.Utf8(typeName), typeof(Items))); }
            catch (Exception e) { Module.Raise(e); return 0; }
        }

        // Elements appended to an Items: 1, or 0 for a handle that is no Items.
        static int Add(ulong handle, object element)
        {
            if (!(Handles.Get(handle) is Items items)) return 0;
            items.Elements.Add(element);
            return 1;
        }

        [UnmanagedCallersOnly]
        public static int EnumerableAddText(ulong h, char* units, int count) => Add(h, new string(units, 0, count));

        [UnmanagedCallersOnly]
        public static int EnumerableAddBytes(ulong h, byte* bytes, long count) =>
            Add(h, count > 0 ? new ReadOnlySpan<byte>(bytes, checked((int)count)).ToArray() : Array.Empty<byte>());

        [UnmanagedCallersOnly] public static int EnumerableAddNone(ulong h) => Add(h, null);
        [UnmanagedCallersOnly] public static int EnumerableAddInteger(ulong h, long value) => Add(h, value);

        // Each step over this element makes a new object of the type.
        [UnmanagedCallersOnly]
        public static int EnumerableAddObject(ulong h, byte* typeName) =>
            typeName == null ? 0 : Add(h, new FreshObject(Text.Utf8(typeName)));

        // A new enumerator, as GetEnumerator makes; 0 for a handle that is no enumerable.
        [UnmanagedCallersOnly]
        public static ulong NewEnumerator(ulong enumerable)
        {
            try
            {
                if (!(Handles.Get(enumerable) is IEnumerable source)) return 0;
                using (PyThread.Enter()) return Handles.New(source.GetEnumerator());
            }
            catch (Exception e) { SiApiCasts.Fail(e); return 0; }
        }

        [UnmanagedCallersOnly]
        public static ulong NewDisposable(byte* typeName)
        {
            try { return Handles.New(StandinTypes.New(Text.Utf8(typeName), typeof(Disposable))); }
            catch (Exception e) { Module.Raise(e); return 0; }
        }

        // Runs the collector and the finalizers, then releases the Python
        // references that died with managed objects; their count.
        [UnmanagedCallersOnly]
        public static int CollectManaged()
        {
            GC.Collect();
            GC.WaitForPendingFinalizers();
            int orphans = PyThread.Orphans;
            using (PyThread.Enter()) { }
            return orphans;
        }

        // A new handle to the same object, as a cast gives; 0 for an unknown handle.
        [UnmanagedCallersOnly] public static ulong AliasHandle(ulong handle) => SiApiCasts.Alias(handle);
    }
}
