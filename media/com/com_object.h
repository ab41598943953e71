// Counted-reference base for objects of this layer: one reference count for
// every interface the object answers, QueryInterface over that list.
#pragma once

#include <atomic>

#include "graph_services.h"

namespace media {

// Left without a definition, so an interface with no specialisation below fails to link once
// ComObject asks for its id.
template <class I>
const IID &InterfaceId();
template <>
inline const IID &InterfaceId<IGraphBuilder>() { return IID_IGraphBuilder; }
template <>
inline const IID &InterfaceId<IMediaControl>() { return IID_IMediaControl; }
template <>
inline const IID &InterfaceId<IBasicAudio>() { return IID_IBasicAudio; }
template <>
inline const IID &InterfaceId<IMediaSeeking>() { return IID_IMediaSeeking; }

template <class First, class... Rest>
class ComObject : public First, public Rest... {
public:
    HRESULT QueryInterface(REFIID iid, void **object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        // Each interface brings its own IUnknown base, so the cast has to name one; going through
        // First gives the same IUnknown pointer at every query.
        if (iid == IID_IUnknown) {
            *object = static_cast<IUnknown *>(static_cast<First *>(this));
        } else if (iid == InterfaceId<First>()) {
            *object = static_cast<First *>(this);
        } else {
            ((iid == InterfaceId<Rest>() ? (*object = static_cast<Rest *>(this), true) : false) || ...);
        }
        if (!*object) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }

    ULONG AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }

    // acq_rel lets the thread that drops the last reference see the other holders' writes before
    // it deletes. The count is returned from a local because the object may be gone by then.
    ULONG Release() override {
        ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0) delete this;
        return left;
    }

protected:
    ComObject() = default;
    // Virtual so that `delete this` in Release runs the derived destructor.
    virtual ~ComObject() = default;
    ComObject(const ComObject &) = delete;
    ComObject &operator=(const ComObject &) = delete;

private:
    // Starts at 1 for the creator: a successful QueryInterface makes it 2, and the creator's
    // Release leaves 1.
    std::atomic<ULONG> refs_{1};
};

}  // namespace media
