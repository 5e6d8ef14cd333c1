// Zelmio.Tolmar.Interop.SiApiStream over any System.IO.Stream, and the stream
// tests make when they need capabilities a MemoryStream does not vary.
// Truncation keeps the position, as Python's streams do.
using System;
using System.IO;
using System.Runtime.InteropServices;

namespace Zelmio.Tolmar.Interop
{
    public static unsafe class SiApiStream
    {
        const string Cls = "Zelmio.Tolmar.Interop.SiApiStream";
        static readonly Type Role = typeof(Stream);

        static Stream Served(ulong handle) => SiApiCasts.Served<Stream>(handle);

        static byte Flag(string method, ulong handle, Func<Stream, bool> flag)
        {
            try
            {
                if (Calls.Logging) Calls.Log(Cls, method, Arg.Handle(handle));
                if (Calls.Scripted(Cls, method, out long v)) return (byte)v;
                return (byte)(flag(Served(handle)) ? 1 : 0);
            }
            catch (Exception e) { SiApiCasts.Fail(e); return 0; }
        }

        static long Size(string method, ulong handle, Func<Stream, long> size)
        {
            try
            {
                if (Calls.Logging) Calls.Log(Cls, method, Arg.Handle(handle));
                if (Calls.Scripted(Cls, method, out long v)) return v;
                return size(Served(handle));
            }
            catch (Exception e) { SiApiCasts.Fail(e); return 0; }
        }

        static void Action(string method, ulong handle, Action<Stream> action)
        {
            try
            {
                if (Calls.Logging) Calls.Log(Cls, method, Arg.Handle(handle));
                if (Calls.Scripted(Cls, method, out _)) return;
                action(Served(handle));
            }
            catch (Exception e) { SiApiCasts.Fail(e); }
        }

        [UnmanagedCallersOnly] public static byte CanRead(ulong h) => Flag("CanRead", h, s => s.CanRead);
        [UnmanagedCallersOnly] public static byte CanSeek(ulong h) => Flag("CanSeek", h, s => s.CanSeek);
        [UnmanagedCallersOnly] public static byte CanWrite(ulong h) => Flag("CanWrite", h, s => s.CanWrite);
        [UnmanagedCallersOnly] public static long Length(ulong h) => Size("Length", h, s => s.Length);
        [UnmanagedCallersOnly] public static long Position(ulong h) => Size("Position", h, s => s.Position);
        [UnmanagedCallersOnly] public static void Close(ulong h) => Action("Close", h, s => s.Close());
        [UnmanagedCallersOnly] public static void Flush(ulong h) => Action("Flush", h, s => s.Flush());

        static void NonNegative(int count)
        {
            if (count < 0) throw new ArgumentOutOfRangeException(nameof(count), "Non-negative number required.");
        }

        [UnmanagedCallersOnly]
        public static int Read(ulong handle, byte* destination, int count)
        {
            try
            {
                if (Calls.Logging) Calls.Log(Cls, "Read", Arg.Handle(handle), Arg.Ptr(destination), Arg.Int(count));
                if (Calls.Scripted(Cls, "Read", out long v)) return (int)v;
                Stream stream = Served(handle);
                NonNegative(count);
                return stream.Read(new Span<byte>(destination, count));
            }
            catch (Exception e) { SiApiCasts.Fail(e); return 0; }
        }

        [UnmanagedCallersOnly]
        public static void Write(ulong handle, byte* source, int count)
        {
            try
            {
                if (Calls.Logging) Calls.Log(Cls, "Write", Arg.Handle(handle), Arg.Ptr(source), Arg.Int(count));
                if (Calls.Scripted(Cls, "Write", out _)) return;
                Stream stream = Served(handle);
                NonNegative(count);
                stream.Write(new ReadOnlySpan<byte>(source, count));
            }
            catch (Exception e) { SiApiCasts.Fail(e); }
        }

        // whence as Python's: 0 from the start, 1 from the position, 2 from the end.
        [UnmanagedCallersOnly]
        public static long Seek(ulong handle, long offset, int whence)
        {
            try
            {
                if (Calls.Logging) Calls.Log(Cls, "Seek", Arg.Handle(handle), Arg.Int(offset), Arg.Int(whence));
                if (Calls.Scripted(Cls, "Seek", out long v)) return v;
                return Served(handle).Seek(offset, (SeekOrigin)whence);
            }
            catch (Exception e) { SiApiCasts.Fail(e); return 0; }
        }

        // noSize: truncate at the position. The position stays where it was,
        // also past the new end (a MemoryStream alone would pull it back).
        [UnmanagedCallersOnly]
        public static long SetLength(ulong handle, int noSize, long size)
        {
            try
            {
                if (Calls.Logging) Calls.Log(Cls, "SetLength", Arg.Handle(handle), Arg.Int(noSize), Arg.Int(size));
                if (Calls.Scripted(Cls, "SetLength", out long v)) return v;
                Stream stream = Served(handle);
                long position = stream.Position;
                if (noSize != 0) size = position;
                stream.SetLength(size);
                if (stream.Position != position) stream.Position = position;
                return size;
            }
            catch (Exception e) { SiApiCasts.Fail(e); return 0; }
        }

        // A new handle to a stream; InvalidCastException with status 0 for any other object.
        [UnmanagedCallersOnly]
        public static int btp_ReInterpretObj(ulong obj, ulong* handle)
        {
            try
            {
                if (Calls.Logging) Calls.Log(Cls, "btp_ReInterpretObj", Arg.Handle(obj), Arg.Out);
                if (Calls.Scripted(Cls, "btp_ReInterpretObj", out long v)) return (int)v;
                if (handle == null) { Faults.Record("btp_ReInterpretObj without a result slot"); return 0; }
                *handle = 0;
                object target = Handles.Get(obj) ?? throw new NullReferenceException();
                if (!(target is Stream)) throw new InvalidCastException("The object is not a stream.");
                *handle = Handles.New(target);
                return 1;
            }
            catch (Exception e) { SiApiCasts.Fail(e); return 0; }
        }

        [UnmanagedCallersOnly] public static int btp_IsAssignable(ObjectRef* o) => SiApiCasts.IsAssignable(Cls, Role, o);
        [UnmanagedCallersOnly] public static int btp_TypeOf(ulong* t) => SiApiCasts.TypeOf(Cls, Role, t);
        [UnmanagedCallersOnly] public static int btp_CastTo(ObjectRef* o, ulong* h) => SiApiCasts.Cast(Cls, "btp_CastTo", Role, o, h, true);
        [UnmanagedCallersOnly] public static int btp_CastAs(ObjectRef* o, ulong* h) => SiApiCasts.Cast(Cls, "btp_CastAs", Role, o, h, false);
    }
}

namespace Zelmio.Standin
{
    // A MemoryStream whose reading, writing and seeking can each be refused,
    // also after it was made. Closing is checked before the capability, as
    // .NET streams do; Length and Position stay readable while open.
    public class ByteStream : MemoryStream, Zelmio.Tolmar.Interop.IDisposedFlag
    {
        public bool Readable = true, Writable = true, Seekable = true;
        bool closed;
        long closedAt;

        public bool Closed => closed;
        public bool Disposed { get; set; }

        // The position, also once closed (where it was when the stream closed).
        public long LastPosition => closed ? closedAt : Position;

        public override bool CanRead => !closed && Readable;
        public override bool CanWrite => !closed && Writable;
        public override bool CanSeek => !closed && Seekable;

        void Require(bool capability, string what)
        {
            if (closed) throw new ObjectDisposedException(null, "Cannot access a closed Stream.");
            if (!capability) throw new NotSupportedException("Stream does not support " + what + ".");
        }

        public override int Read(byte[] buffer, int offset, int count) { Require(Readable, "reading"); return base.Read(buffer, offset, count); }
        public override int Read(Span<byte> buffer) { Require(Readable, "reading"); return base.Read(buffer); }
        public override int ReadByte() { Require(Readable, "reading"); return base.ReadByte(); }
        public override void Write(byte[] buffer, int offset, int count) { Require(Writable, "writing"); base.Write(buffer, offset, count); }
        public override void Write(ReadOnlySpan<byte> buffer) { Require(Writable, "writing"); base.Write(buffer); }
        public override void WriteByte(byte value) { Require(Writable, "writing"); base.WriteByte(value); }
        public override long Seek(long offset, SeekOrigin origin) { Require(Seekable, "seeking"); return base.Seek(offset, origin); }
        public override void SetLength(long value) { Require(Writable && Seekable, "writing and seeking"); base.SetLength(value); }

        protected override void Dispose(bool disposing)
        {
            if (!closed)
            {
                closedAt = base.Position;
                closed = true;
            }
            base.Dispose(disposing);
        }
    }
}
