// The module hands its callbacks over here, and frees the managed objects its
// Python objects held.
using System;
using System.Runtime.InteropServices;

namespace Zelmio.Tolmar.Interop
{
    public static unsafe class ExchangeHost
    {
        const string Cls = "Zelmio.Tolmar.Interop.ExchangeHost";
        public static int InitServicesCalls;
        public static bool ServicesStarted;

        [UnmanagedCallersOnly] public static IntPtr GetTypeName(ulong handle) => ObjectHost.TypeNameEntry(Cls, handle);

        static void Set(Callback which, IntPtr value)
        {
            try
            {
                if (Calls.Logging) Calls.Log(Cls, Module.SetterNames[(int)which], Arg.Ptr(value));
                if (Calls.Scripted(Cls, Module.SetterNames[(int)which], out _)) return;
                Module.Store(which, value);
            }
            catch (Exception e) { Module.Raise(e); }
        }

        [UnmanagedCallersOnly] public static void SetExceptionCallback(IntPtr f) => Set(Callback.Exception, f);
        [UnmanagedCallersOnly] public static void SetCatchAndClearErrorCallback(IntPtr f) => Set(Callback.CatchAndClearError, f);
        [UnmanagedCallersOnly] public static void SetU16StrBuilderCallback(IntPtr f) => Set(Callback.U16StrBuilder, f);
        [UnmanagedCallersOnly] public static void SetPyStrBuilderCallback(IntPtr f) => Set(Callback.PyStrBuilder, f);
        [UnmanagedCallersOnly] public static void SetPyUnraisableStrBuilderCallback(IntPtr f) => Set(Callback.PyUnraisableStrBuilder, f);
        [UnmanagedCallersOnly] public static void SetPyBytesBuilderCallback(IntPtr f) => Set(Callback.PyBytesBuilder, f);
        [UnmanagedCallersOnly] public static void SetPyObjApiCallbacks(IntPtr t) => Set(Callback.PyObjApi, t);
        [UnmanagedCallersOnly] public static void SetPyStaticCallbacks(IntPtr t) => Set(Callback.PyStatic, t);
        [UnmanagedCallersOnly] public static void SetPyGenericCallbacks(IntPtr t) => Set(Callback.PyGeneric, t);

        [UnmanagedCallersOnly]
        public static void FreePendingArgs()
        {
            try { if (Calls.Logging) Calls.Log(Cls, "FreePendingArgs"); Calls.Scripted(Cls, "FreePendingArgs", out _); }
            catch (Exception e) { Module.Raise(e); }
        }

        [UnmanagedCallersOnly]
        public static void FreeInstance(ulong handle)
        {
            try
            {
                if (Calls.Logging) Calls.Log(Cls, "FreeInstance", Arg.Handle(handle));
                if (Calls.Scripted(Cls, "FreeInstance", out _)) return;
                // Type objects are permanent: freeing one changes nothing.
                if (Handles.Free(handle) == Handles.FreeResult.Unknown) Faults.RecordDoubleFree(handle);
            }
            catch (Exception e) { Module.Raise(e); }
        }

        [UnmanagedCallersOnly]
        public static void InitServices()
        {
            try
            {
                if (Calls.Logging) Calls.Log(Cls, "InitServices");
                if (Calls.Scripted(Cls, "InitServices", out _)) return;
                InitServicesCalls++;
                bool all = true;
                for (int i = 0; i < (int)Callback.Count; i++) all &= Module.WasSet((Callback)i);
                if (all) ServicesStarted = true;
                else Faults.Record("InitServices before every Set* method was called");
            }
            catch (Exception e) { Module.Raise(e); }
        }

        [UnmanagedCallersOnly]
        public static void BoxStcTarget()
        {
            try { if (Calls.Logging) Calls.Log(Cls, "BoxStcTarget"); Calls.Scripted(Cls, "BoxStcTarget", out _); }
            catch (Exception e) { Module.Raise(e); }
        }
    }
}
