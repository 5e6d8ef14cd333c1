// Zelmio.Tolmar.Interop.SiApiDisposable: the casting entries of IDisposable,
// and the plain disposable tests make.
using System;
using System.Runtime.InteropServices;

namespace Zelmio.Tolmar.Interop
{
    public static unsafe class SiApiDisposable
    {
        const string Cls = "Zelmio.Tolmar.Interop.SiApiDisposable";
        static readonly Type Role = typeof(IDisposable);

        [UnmanagedCallersOnly] public static int btp_IsAssignable(ObjectRef* o) => SiApiCasts.IsAssignable(Cls, Role, o);
        [UnmanagedCallersOnly] public static int btp_TypeOf(ulong* t) => SiApiCasts.TypeOf(Cls, Role, t);
        [UnmanagedCallersOnly] public static int btp_CastTo(ObjectRef* o, ulong* h) => SiApiCasts.Cast(Cls, "btp_CastTo", Role, o, h, true);
        [UnmanagedCallersOnly] public static int btp_CastAs(ObjectRef* o, ulong* h) => SiApiCasts.Cast(Cls, "btp_CastAs", Role, o, h, false);
    }
}

namespace Zelmio.Standin
{
    // Only IDisposable; Dispose, its own or ObjectHost's, sets the flag.
    public class Disposable : IDisposable, Zelmio.Tolmar.Interop.IDisposedFlag
    {
        public bool Disposed { get; set; }
        public void Dispose() => Disposed = true;
    }
}
