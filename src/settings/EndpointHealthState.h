#pragma once

// The result of one probe of an endpoint row: failed (with how), not probed
// or no usable URL, under way, or an HTTP answer received.

#include <QString>

struct EndpointHealthState {
    enum class Kind { offline, unknown, checking, online };
    Kind kind = Kind::unknown;
    // What failed; only for offline.
    QString text;

    static EndpointHealthState offline(QString text) { return {Kind::offline, std::move(text)}; }
    static EndpointHealthState unknown() { return {Kind::unknown, {}}; }
    static EndpointHealthState checking() { return {Kind::checking, {}}; }
    static EndpointHealthState online() { return {Kind::online, {}}; }

    bool is(Kind k) const { return kind == k; }
    bool operator==(const EndpointHealthState&) const = default;
};
