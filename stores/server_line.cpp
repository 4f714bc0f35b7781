#include "stores/server_line.h"

#include "base/decimal.h"
#include "base/hex.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <variant>

namespace lumo {

namespace {

struct TextMember {
    std::string ServerEntry::*member;
    std::size_t capacity;
};
using NumberMember = std::int32_t ServerEntry::*;
using FlagMember = bool ServerEntry::*;
using SecurityMember = ServerSecurity ServerEntry::*;
// A flag that came after Security and Passive: written only when on, so that an entry which has it off
// writes the very line an older program wrote, and reads back as off, as an older file's entry does.
struct LaterFlagMember {
    bool ServerEntry::*member;
};
// A number that came later still: written only when not 0, and read within 0 to `most`, so that a number
// past the range asks for the most and one that is not a number reads as 0, as if the key were absent.
struct LaterCountMember {
    std::int32_t ServerEntry::*member;
    std::int32_t most;
};

struct Field {
    std::string_view key;
    std::variant<TextMember, NumberMember, FlagMember, SecurityMember, LaterFlagMember, LaterCountMember>
        member;
    bool written;
};

// The keys in the order they are written. Password is only ever read: old files carry it there. Keys that
// came later go at the end, so that an older program still finds every key it knows where it expects it.
constexpr std::array<Field, 19> kFields{{
    {"Name", TextMember{&ServerEntry::Name, kNameCapacity}, true},
    {"Server", TextMember{&ServerEntry::Server, kServerCapacity}, true},
    {"Port", &ServerEntry::Port, true},
    {"Password", TextMember{&ServerEntry::Password, kPasswordCapacity}, false},
    {"User", TextMember{&ServerEntry::User, kUserCapacity}, true},
    {"Account", TextMember{&ServerEntry::Account, kAccountCapacity}, true},
    {"Description", TextMember{&ServerEntry::Description, kDescriptionCapacity}, true},
    {"InitialDir", TextMember{&ServerEntry::InitialDir, kInitialDirCapacity}, true},
    {"Anonymous", &ServerEntry::Anonymous, true},
    {"SavePassword", &ServerEntry::SavePassword, true},
    {"ModifiedDate", TextMember{&ServerEntry::ModifiedDate, kModifiedDateCapacity}, true},
    {"EMail", TextMember{&ServerEntry::EMail, kEMailCapacity}, true},
    {"LocalDir", TextMember{&ServerEntry::LocalDir, kLocalDirCapacity}, true},
    {"Security", &ServerEntry::Security, true},
    {"Passive", &ServerEntry::Passive, true},
    {"Listing", LaterFlagMember{&ServerEntry::MachineListings}, true},
    {"KeepTimes", LaterFlagMember{&ServerEntry::KeepTimes}, true},
    {"Verify", LaterFlagMember{&ServerEntry::Verify}, true},
    {"Connections", LaterCountMember{&ServerEntry::Connections, kMaxConnections}, true},
}};

constexpr char kFieldEnd = ';';
constexpr char kEncodedMark = '*';
constexpr char kEscapeMark = '%';

bool MustBeEscaped(char c) {
    return c == kFieldEnd || c == '\r' || c == '\n' || c == kEscapeMark;
}

bool NeedsEncodedForm(std::string_view value) {
    return value.find_first_of(std::string_view(";\r\n")) != std::string_view::npos;
}

std::string Encode(std::string_view value) {
    std::string encoded;
    encoded.reserve(value.size());
    for (char c : value) {
        if (!MustBeEscaped(c)) {
            encoded += c;
            continue;
        }
        encoded += kEscapeMark;
        AppendHexByte(encoded, static_cast<unsigned char>(c));
    }
    return encoded;
}

std::string Decode(std::string_view value) {
    std::string decoded;
    decoded.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == kEscapeMark && i + 2 < value.size()) {
            const auto high = HexDigitValue(value[i + 1]);
            const auto low = HexDigitValue(value[i + 2]);
            if (high && low) {
                decoded += static_cast<char>(*high * 16 + *low);
                i += 2;
                continue;
            }
        }
        decoded += value[i];
    }
    return decoded;
}

// A value that names no level reads as TLS where offered: neither silently plain nor a lock-out from a server
// without TLS.
ServerSecurity SecurityFrom(std::string_view value) {
    switch (ParseDecimal<std::int32_t>(value).value_or(-1)) {
    case 0:
        return ServerSecurity::None;
    case 2:
        return ServerSecurity::TlsRequired;
    case 3:
        return ServerSecurity::ImplicitTls;
    default:
        return ServerSecurity::TlsIfOffered;
    }
}

// Where a line starts: a new entry's defaults, except for the keys that older files lack, which read as
// those files meant them.
ServerEntry EntryBeforeAnyKey() {
    ServerEntry entry = NewServerEntry();
    entry.Security = ServerSecurity::None;
    entry.Passive = false;
    entry.MachineListings = false;
    entry.KeepTimes = false;
    entry.Verify = false;
    entry.Connections = 0;
    return entry;
}

std::optional<std::size_t> FieldIndex(std::string_view key) {
    for (std::size_t i = 0; i < kFields.size(); ++i)
        if (kFields[i].key == key)
            return i;
    return std::nullopt;
}

void Store(const Field& field, std::string_view value, ServerEntry& entry) {
    std::visit(
        [&](auto member) {
            using Member = decltype(member);
            if constexpr (std::is_same_v<Member, TextMember>)
                entry.*member.member = FitToCapacity(value, member.capacity);
            else if constexpr (std::is_same_v<Member, NumberMember>)
                entry.*member = ParseDecimal<std::int32_t>(value).value_or(0);
            else if constexpr (std::is_same_v<Member, SecurityMember>)
                entry.*member = SecurityFrom(value);
            else if constexpr (std::is_same_v<Member, LaterFlagMember>)
                entry.*member.member = ParseDecimal<std::int32_t>(value).value_or(1) != 0;
            else if constexpr (std::is_same_v<Member, LaterCountMember>)
                entry.*member.member =
                    std::clamp(ParseDecimal<std::int32_t>(value).value_or(0), 0, member.most);
            else
                entry.*member = ParseDecimal<std::int32_t>(value).value_or(1) != 0;
        },
        field.member);
}

void Append(const Field& field, const ServerEntry& entry, std::string& line) {
    std::visit(
        [&](auto member) {
            using Member = decltype(member);
            if constexpr (std::is_same_v<Member, TextMember>) {
                const std::string& value = entry.*member.member;
                if (value.empty())
                    return;
                const bool encoded = NeedsEncodedForm(value);
                line += field.key;
                if (encoded)
                    line += kEncodedMark;
                line += '=';
                line += encoded ? Encode(value) : value;
            } else if constexpr (std::is_same_v<Member, NumberMember>) {
                if (entry.*member == 0)
                    return;
                line += field.key;
                line += '=';
                line += std::to_string(entry.*member);
            } else if constexpr (std::is_same_v<Member, LaterFlagMember>) {
                if (!(entry.*member.member))
                    return;
                line += field.key;
                line += "=1";
            } else if constexpr (std::is_same_v<Member, LaterCountMember>) {
                if (entry.*member.member == 0)
                    return;
                line += field.key;
                line += '=';
                line += std::to_string(entry.*member.member);
            } else if constexpr (std::is_same_v<Member, SecurityMember>) {
                line += field.key;
                line += '=';
                line += std::to_string(static_cast<std::int32_t>(entry.*member));
            } else {
                line += field.key;
                line += '=';
                line += entry.*member ? '1' : '0';
            }
            line += kFieldEnd;
        },
        field.member);
}

} // namespace

bool ParseServerLine(std::string_view line, ServerEntry& entry) {
    entry = EntryBeforeAnyKey();
    std::bitset<kFields.size()> seen;
    std::size_t start = 0;
    while (start <= line.size()) {
        const std::size_t end = std::min(line.find(kFieldEnd, start), line.size());
        const std::string_view text = line.substr(start, end - start);
        start = end + 1;

        const std::size_t equals = text.find('=');
        if (equals == std::string_view::npos)
            continue;
        std::string_view key = text.substr(0, equals);
        const std::string_view value = text.substr(equals + 1);
        const bool encoded = key.ends_with(kEncodedMark);
        if (encoded)
            key.remove_suffix(1);
        const auto index = FieldIndex(key);
        if (!index || seen[*index])
            continue;
        if (encoded && !std::holds_alternative<TextMember>(kFields[*index].member))
            continue;
        seen.set(*index);
        Store(kFields[*index], encoded ? Decode(value) : std::string(value), entry);
    }
    return true;
}

std::string FormatServerLine(const ServerEntry& entry) {
    std::string line;
    for (const Field& field : kFields)
        if (field.written)
            Append(field, entry, line);
    return line;
}

} // namespace lumo
