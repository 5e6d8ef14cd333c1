// A Python file object seen as a System.IO.Stream: every operation goes
// through the stream slots of the module's static callback table, on the
// calling thread. A slot that reports failure leaves a Python error pending;
// the stream turns it into an IOException so the entry raises and returns.
using System;
using System.IO;

namespace Zelmio.Tolmar.Interop
{
    public sealed unsafe class PythonStream : Stream
    {
        readonly IntPtr file;  // borrowed: the module keeps it alive for the call

        public PythonStream(IntPtr file) { this.file = file; }

        static StreamSlots* Slots
        {
            get
            {
                PyStaticCallbacks* table = Module.Static;
                if (table == null || table->Stream == null) throw new InvalidOperationException("no static callback table");
                return table->Stream;
            }
        }

        static Exception Failed(string what) =>
            new IOException(Module.CatchAndClear() ?? ("the Python stream failed to " + what));

        public override bool CanRead => Capable(Slots->Readable(file), "tell whether it can read");
        public override bool CanWrite => Capable(Slots->Writable(file), "tell whether it can write");
        public override bool CanSeek => Capable(Slots->Seekable(file), "tell whether it can seek");

        static bool Capable(int answer, string what) => answer < 0 ? throw Failed(what) : answer == 1;

        public override long Length
        {
            get
            {
                long n = Slots->Length(file);
                if (n == -3) throw new ObjectDisposedException("stream");
                if (n == -2) throw new NotSupportedException("the stream is not seekable");
                if (n < 0) throw Failed("tell its length");
                return n;
            }
        }

        public override long Position
        {
            get { long n = Slots->Tell(file); if (n < 0) throw Failed("tell"); return n; }
            set => Seek(value, SeekOrigin.Begin);
        }

        public override void Flush() { if (Slots->Flush(file) < 0) throw Failed("flush"); }

        public override int Read(byte[] buffer, int offset, int count)
        {
            ValidateBufferArguments(buffer, offset, count);
            fixed (byte* data = buffer)
            {
                int n = Slots->ReadInto(file, data + offset, count);
                if (n < 0) throw Failed("read");
                return n;
            }
        }

        // A raw stream may take part of a write: the rest is written again, as
        // io.BufferedWriter does. A stream that takes nothing this many times
        // running would never finish, so that is an IOException, not a loss.
        const int IdleWritesAllowed = 3;

        public override void Write(byte[] buffer, int offset, int count)
        {
            ValidateBufferArguments(buffer, offset, count);
            fixed (byte* data = buffer)
            {
                int idle = 0;
                do  // an empty write still reaches the Python stream once
                {
                    int n = Slots->Write(file, data + offset, count);
                    if (n < 0) throw Failed("write");
                    if (n > 0) idle = 0;
                    else if (count > 0 && ++idle == IdleWritesAllowed)
                        throw new IOException("the Python stream took none of the " + count +
                                              " bytes left to write in " + IdleWritesAllowed + " writes in a row");
                    offset += n;
                    count -= n;
                } while (count > 0);
            }
        }

        public override long Seek(long offset, SeekOrigin origin)
        {
            long n = Slots->Seek(file, offset, (int)origin);
            if (n < 0) throw Failed("seek");
            return n;
        }

        public override void SetLength(long value) { if (Slots->SetLength(file, value) < 0) throw Failed("truncate"); }

        // Close and Dispose reach the Python stream's close(); a finalizer does
        // not (the stream is borrowed), and the slot reports no failure.
        protected override void Dispose(bool disposing)
        {
            if (disposing) Slots->Close(file);
            base.Dispose(disposing);
        }
    }
}
