// Zelmio.Tolmar.Interop.SiApiStream: a stream over an in-memory byte store,
// behaving like a memory stream; truncation keeps the position, as Python's
// streams do.

#include <algorithm>
#include <cstring>

#include "managed_registry.h"
#include "siapi_objects.h"
#include "standin_export.h"

namespace zelmio {
namespace standin {
namespace siapi {
namespace {

// Serves the managed stream entries from a byte vector, a position and three capability flags held
// in a shared StreamState. An entry first builds an EntryCall, which may settle the outcome by
// script, then finds the state by handle and checks it before touching the bytes. Failures are
// raised through the module's exception callback, after which the entry returns a default value.
// The entry table at the end binds the functions to their managed names, while the standin_
// exports create, inspect and alter the same state without logging or raising.
constexpr const char* kDisposedType = "System.ObjectDisposedException";
constexpr const char* kDisposedText = "Cannot access a closed Stream.";

// Null covers both an unknown handle and a live object that is no stream. It raises nothing
// itself, so the control exports can turn null into their own return value.
std::shared_ptr<StreamState> stream_of(uint64_t handle) {
    std::shared_ptr<SiObject> object = find_si_object(handle);
    return object ? object->stream : nullptr;
}

// The state of an open stream, or null after raising what a closed or
// unknown stream raises.
std::shared_ptr<StreamState> open_stream(uint64_t handle) {
    // Null is tested before closed, so an unknown handle gives the null reference exception and
    // only a real stream can give the disposed one. The caller just returns its default on null,
    // since raising again would report the failure twice.
    std::shared_ptr<StreamState> state = stream_of(handle);
    if (!state) {
        raise_null_reference();
        return nullptr;
    }
    if (state->closed) {
        raise_managed_exception(kDisposedType, kDisposedText);
        return nullptr;
    }
    return state;
}

// The text completes a sentence, as in "Stream does not support reading." Raising here calls back
// into the module and then returns normally, so the caller must still leave the entry itself.
void refuse(const char* what) {
    raise_managed_exception("System.NotSupportedException",
                            std::string("Stream does not support ") + what + ".");
}

// Uses stream_of rather than open_stream because a closed stream answers 0 here instead of
// raising. The member pointer picks which capability is read, so the three entries share one body.
uint8_t flag(const char* method, uint64_t handle, bool StreamState::*member) {
    EntryCall call(kStreamClass, method, {LogArg::handle(handle)});
    if (call.scripted()) return call.result<uint8_t>();
    std::shared_ptr<StreamState> state = stream_of(handle);
    if (!state) {
        raise_null_reference();
        return 0;
    }
    return !state->closed && (*state).*member ? 1 : 0;
}

uint8_t CanRead(uint64_t handle) { return flag("CanRead", handle, &StreamState::can_read); }
uint8_t CanSeek(uint64_t handle) { return flag("CanSeek", handle, &StreamState::can_seek); }
uint8_t CanWrite(uint64_t handle) { return flag("CanWrite", handle, &StreamState::can_write); }

// Like Position, this does not look at can_seek, so a stream that cannot seek still reports its
// size while it is open.
int64_t Length(uint64_t handle) {
    EntryCall call(kStreamClass, "Length", {LogArg::handle(handle)});
    if (call.scripted()) return call.result<int64_t>();
    std::shared_ptr<StreamState> state = open_stream(handle);
    return state ? static_cast<int64_t>(state->data.size()) : 0;
}

int64_t Position(uint64_t handle) {
    EntryCall call(kStreamClass, "Position", {LogArg::handle(handle)});
    if (call.scripted()) return call.result<int64_t>();
    std::shared_ptr<StreamState> state = open_stream(handle);
    return state ? state->position : 0;
}

// Closing twice is harmless, as it only sets the flag again. The bytes and the position stay, so
// the control exports can still read them, and every handle that shares this state sees the stream
// as closed.
void Close(uint64_t handle) {
    EntryCall call(kStreamClass, "Close", {LogArg::handle(handle)});
    if (call.scripted()) return;
    std::shared_ptr<StreamState> state = stream_of(handle);
    if (!state) {
        raise_null_reference();
        return;
    }
    state->closed = true;
}

// There is no buffer to empty, so only the handle is checked. A closed stream is accepted without
// an exception.
void Flush(uint64_t handle) {
    EntryCall call(kStreamClass, "Flush", {LogArg::handle(handle)});
    if (call.scripted()) return;
    if (!stream_of(handle)) raise_null_reference();
}

int32_t Read(uint64_t handle, uint8_t* destination, int32_t count) {
    EntryCall call(kStreamClass, "Read",
                   {LogArg::handle(handle), LogArg::pointer(destination), LogArg::integer(count)});
    if (call.scripted()) return call.result<int32_t>();
    std::shared_ptr<StreamState> state = open_stream(handle);
    if (!state) return 0;
    // The order of checks decides which exception wins: closed first, then capability, then the
    // count.
    if (!state->can_read) {
        refuse("reading");
        return 0;
    }
    if (count < 0) {
        raise_managed_exception("System.ArgumentOutOfRangeException", "Non-negative number required.");
        return 0;
    }
    int64_t size = static_cast<int64_t>(state->data.size());
    // The position may lie past the end after a seek or a truncation, and the clamp to 0 then
    // makes the read report the end. With 10 bytes, position 8 and count 5, two bytes are
    // available, so n is 2 and the position becomes 10; at position 15 the difference is -5 and n
    // is 0.
    int64_t available = std::max<int64_t>(0, size - state->position);
    int32_t n = static_cast<int32_t>(std::min<int64_t>(count, available));
    // Skipping the copy for 0 bytes means the destination is not touched and no source address is
    // formed from a position past the end.
    if (n > 0) std::memcpy(destination, state->data.data() + state->position, static_cast<size_t>(n));
    state->position += n;
    return n;
}

int64_t Seek(uint64_t handle, int64_t offset, int32_t whence) {
    EntryCall call(kStreamClass, "Seek",
                   {LogArg::handle(handle), LogArg::integer(offset), LogArg::integer(whence)});
    if (call.scripted()) return call.result<int64_t>();
    std::shared_ptr<StreamState> state = open_stream(handle);
    if (!state) return 0;
    if (!state->can_seek) {
        refuse("seeking");
        return 0;
    }
    int64_t base;
    switch (whence) {
    case 0: base = 0; break;
    case 1: base = state->position; break;
    case 2: base = static_cast<int64_t>(state->data.size()); break;
    // An unknown origin must return here, because base has no value on this path.
    default:
        raise_managed_exception("System.ArgumentException", "Invalid seek origin.");
        return 0;
    }
    int64_t target = base + offset;
    // Only a target before the start is refused, and the position then keeps its old value. A
    // target past the end is accepted without growing the data. With 10 bytes, origin 2 and offset
    // -3 the target is 7.
    if (target < 0) {
        raise_managed_exception("System.IO.IOException",
                                "An attempt was made to move the position before the beginning of the stream.");
        return 0;
    }
    state->position = target;
    return target;
}

// A nonzero no_size means the caller gave no size, and the current position is used in place of
// the size argument.
int64_t SetLength(uint64_t handle, int32_t no_size, int64_t size) {
    EntryCall call(kStreamClass, "SetLength",
                   {LogArg::handle(handle), LogArg::integer(no_size), LogArg::integer(size)});
    if (call.scripted()) return call.result<int64_t>();
    std::shared_ptr<StreamState> state = open_stream(handle);
    if (!state) return 0;
    // Resizing needs both capabilities, so a stream that is writable but not seekable is refused.
    if (!state->can_write || !state->can_seek) {
        refuse("writing and seeking");
        return 0;
    }
    if (no_size) size = state->position;
    if (size < 0) {
        raise_managed_exception("System.ArgumentOutOfRangeException", "Non-negative number required.");
        return 0;
    }
    // Growth is filled with zeros and the position is left alone either way. Cutting 10 bytes to 4
    // at position 8 leaves the position at 8: a read then gives 0, and writing one byte makes the
    // length 9 with zeros at 4 to 7.
    state->data.resize(static_cast<size_t>(size), 0);
    return size;
}

void Write(uint64_t handle, const uint8_t* source, int32_t count) {
    EntryCall call(kStreamClass, "Write",
                   {LogArg::handle(handle), LogArg::pointer(source), LogArg::integer(count)});
    if (call.scripted()) return;
    std::shared_ptr<StreamState> state = open_stream(handle);
    if (!state) return;
    if (!state->can_write) {
        refuse("writing");
        return;
    }
    if (count < 0) {
        raise_managed_exception("System.ArgumentOutOfRangeException", "Non-negative number required.");
        return;
    }
    // The end is worked out from the position, not from the size, so a write can overwrite, extend
    // or leave a gap. With 3 bytes, position 5 and count 2, end is 7: the data grows to 7, bytes 3
    // and 4 are zero, bytes 5 and 6 are written and the position becomes 7.
    size_t end = static_cast<size_t>(state->position) + static_cast<size_t>(count);
    // This must come before the copy, since it makes room for the bytes and may move the storage.
    // It never shrinks the data, so an overwrite in the middle keeps the tail.
    if (end > state->data.size()) state->data.resize(end, 0);
    if (count > 0) std::memcpy(state->data.data() + state->position, source, static_cast<size_t>(count));
    state->position = static_cast<int64_t>(end);
}

int32_t IsAssignable(const ObjectRef* object) {
    return is_assignable(kStreamClass, ROLE_STREAM, object);
}

int32_t TypeOf(uint64_t* type_handle) { return type_of(kStreamClass, "System.IO.Stream", type_handle); }

int32_t CastTo(const ObjectRef* object, uint64_t* handle) {
    return cast(kStreamClass, "btp_CastTo", ROLE_STREAM, object, handle, true);
}

int32_t CastAs(const ObjectRef* object, uint64_t* handle) {
    return cast(kStreamClass, "btp_CastAs", ROLE_STREAM, object, handle, false);
}

// Reinterprets the object as a stream without a check of its own beyond
// being one: a new handle to it, or InvalidCastException with status 0.
int32_t ReInterpretObj(uint64_t object, uint64_t* handle) {
    EntryCall call(kStreamClass, "btp_ReInterpretObj", {LogArg::handle(object), LogArg::out()});
    if (call.scripted()) return call.result<int32_t>();
    *handle = 0;
    // Tells an unknown handle, which raises a null reference, from a live object without stream
    // state, which raises an invalid cast. stream_of alone gives null for both.
    if (!object_exists(object)) {
        raise_null_reference();
        return 0;
    }
    if (!stream_of(object)) {
        raise_managed_exception("System.InvalidCastException", "The object is not a stream.");
        return 0;
    }
    *handle = alias_handle(object);
    return 1;
}

// These fail the build if an entry's signature drifts from the function type the module calls it
// through. One entry stands for each shape: CanSeek and CanWrite share that of CanRead, Position
// that of Length, and Flush that of Close.
static_assert(std::is_same<decltype(&CanRead), ::zelmio::siapi::StreamFlagFn>::value, "shape");
static_assert(std::is_same<decltype(&Length), ::zelmio::siapi::StreamSizeFn>::value, "shape");
static_assert(std::is_same<decltype(&Close), ::zelmio::siapi::StreamActionFn>::value, "shape");
static_assert(std::is_same<decltype(&Read), ::zelmio::siapi::StreamReadFn>::value, "shape");
static_assert(std::is_same<decltype(&Seek), ::zelmio::siapi::StreamSeekFn>::value, "shape");
static_assert(std::is_same<decltype(&SetLength), ::zelmio::siapi::StreamSetLengthFn>::value, "shape");
static_assert(std::is_same<decltype(&Write), ::zelmio::siapi::StreamWriteFn>::value, "shape");
static_assert(std::is_same<decltype(&ReInterpretObj), ::zelmio::siapi::ReInterpretObjFn>::value, "shape");

// The names here should stay equal to the method names passed to EntryCall, because scripted
// outcomes are looked up by class and method name.
const EntryDef kEntries[] = {
    entry("CanRead", &CanRead),
    entry("CanSeek", &CanSeek),
    entry("CanWrite", &CanWrite),
    entry("Length", &Length),
    entry("Position", &Position),
    entry("Close", &Close),
    entry("Flush", &Flush),
    entry("Read", &Read),
    entry("Seek", &Seek),
    entry("SetLength", &SetLength),
    entry("Write", &Write),
    entry("btp_IsAssignable", &IsAssignable),
    entry("btp_TypeOf", &TypeOf),
    entry("btp_CastTo", &CastTo),
    entry("btp_ReInterpretObj", &ReInterpretObj),
    entry("btp_CastAs", &CastAs),
};

ZELMIO_STANDIN_REGISTER_CLASS(kRegisterStream, kStreamClass, kEntries);

}  // namespace
}  // namespace siapi
}  // namespace standin
}  // namespace zelmio

using namespace zelmio::standin;

// Independent bits that add up: 3 is readable and writable but not seekable, so Write works while
// Seek and SetLength are refused.
enum StreamFlags : int32_t { STREAM_READ = 1, STREAM_WRITE = 2, STREAM_SEEK = 4 };

// A new stream holding count bytes at position 0; flags: 1 readable, 2
// writable, 4 seekable. Type "System.IO.MemoryStream" by default.
STANDIN_EXPORT uint64_t standin_new_stream(const uint8_t* bytes, int64_t count, int32_t flags,
                                           const char* type_full_name_or_null) {
    auto object = std::make_shared<siapi::SiObject>();
    // Both roles are set so that the object can be cast to a stream as well as to a plain
    // disposable.
    object->roles = siapi::ROLE_STREAM | siapi::ROLE_DISPOSABLE;
    object->stream = std::make_shared<siapi::StreamState>();
    // Null bytes or a count of 0 or less give an empty stream rather than an error.
    if (bytes && count > 0) object->stream->data.assign(bytes, bytes + count);
    object->stream->can_read = (flags & STREAM_READ) != 0;
    object->stream->can_write = (flags & STREAM_WRITE) != 0;
    object->stream->can_seek = (flags & STREAM_SEEK) != 0;
    return siapi::add_si_object(type_full_name_or_null ? type_full_name_or_null
                                                       : "System.IO.MemoryStream",
                                std::move(object));
}

// The stream's bytes: copies up to capacity into out and returns the length,
// -1 for a handle that is no stream.
STANDIN_EXPORT int64_t standin_stream_bytes(uint64_t handle, uint8_t* out, int64_t capacity) {
    std::shared_ptr<siapi::StreamState> state = siapi::stream_of(handle);
    if (!state) return -1;
    int64_t size = static_cast<int64_t>(state->data.size());
    // The full size is returned even when fewer bytes are copied: 10 bytes with capacity 4 copy 4
    // and return 10. A caller can pass a null out first to learn the size. The position does not
    // move.
    if (out && capacity > 0) std::memcpy(out, state->data.data(), static_cast<size_t>(std::min(size, capacity)));
    return size;
}

// -1 for a handle that is no stream.
STANDIN_EXPORT int64_t standin_stream_position(uint64_t handle) {
    // The result can be larger than the stream's length, after a seek past the end or a
    // truncation.
    std::shared_ptr<siapi::StreamState> state = siapi::stream_of(handle);
    return state ? state->position : -1;
}

// 1 closed, 0 open, -1 no stream.
STANDIN_EXPORT int32_t standin_stream_closed(uint64_t handle) {
    std::shared_ptr<siapi::StreamState> state = siapi::stream_of(handle);
    return state ? (state->closed ? 1 : 0) : -1;
}

// Changes a capability of a live stream (flags as in standin_new_stream); 0 for no stream.
STANDIN_EXPORT int32_t standin_stream_set_flags(uint64_t handle, int32_t flags) {
    std::shared_ptr<siapi::StreamState> state = siapi::stream_of(handle);
    if (!state) return 0;
    // All three capabilities are replaced, so a flag left out is switched off. A closed stream
    // stays closed and its capability entries keep answering 0.
    state->can_read = (flags & STREAM_READ) != 0;
    state->can_write = (flags & STREAM_WRITE) != 0;
    state->can_seek = (flags & STREAM_SEEK) != 0;
    return 1;
}
