// The resources compiled into a built .exe or .scr, read back from a module
// loaded as a data file (LoadLibraryExA with LOAD_LIBRARY_AS_DATAFILE) and
// parsed by hand, so that a test sees the bytes the resource compiler
// stored rather than what the system makes of them. Shared by the tests of
// the programs' resources and of the screen saver's.
#ifndef CINDREL_TESTS_RESOURCE_READER_H
#define CINDREL_TESTS_RESOURCE_READER_H

#include <windows.h>

#include <stdint.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

// English (Canada): the one language every resource is compiled in.
const WORD kLanguage = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_CAN);
static_assert(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_CAN) == 0x1009, "English (Canada)");

typedef std::vector<uint8_t> Bytes;

// ---- Resource directory --------------------------------------------------

// A resource type or name: a number, or a string as the compiler stored it.
struct ResId {
    WORD number;       // 0 when the id is a string
    std::string name;
    static ResId From(LPCSTR id)
    {
        if (IS_INTRESOURCE(id))
            return ResId{(WORD)(ULONG_PTR)id, ""};
        return ResId{0, id};
    }
    LPCSTR Lookup() const { return number ? MAKEINTRESOURCEA(number) : name.c_str(); }
    bool operator<(const ResId &o) const { return std::tie(number, name) < std::tie(o.number, o.name); }
    bool operator==(const ResId &o) const { return number == o.number && name == o.name; }
};

struct ResourceKey {
    ResId type, name;
    WORD language;
    bool operator<(const ResourceKey &o) const
    {
        return std::tie(type, name, language) < std::tie(o.type, o.name, o.language);
    }
    bool operator==(const ResourceKey &o) const
    {
        return type == o.type && name == o.name && language == o.language;
    }
};

// Beside the types, where GoogleTest's printing finds them.
inline std::ostream &operator<<(std::ostream &os, const ResId &id)
{
    if (id.number)
        return os << '#' << id.number;
    return os << '"' << id.name << '"';
}

inline std::ostream &operator<<(std::ostream &os, const ResourceKey &key)
{
    return os << "{type " << key.type << ", name " << key.name << ", language 0x" << std::hex
              << key.language << std::dec << "}";
}

struct Enumeration {
    HMODULE module;
    std::vector<ResId> types;
    std::vector<ResourceKey> keys;
    ResId type, name;
};

inline BOOL CALLBACK OnLanguage(HMODULE, LPCSTR, LPCSTR, WORD language, LONG_PTR param)
{
    Enumeration *e = (Enumeration *)param;
    e->keys.push_back(ResourceKey{e->type, e->name, language});
    return TRUE;
}

inline BOOL CALLBACK OnName(HMODULE module, LPCSTR, LPSTR name, LONG_PTR param)
{
    Enumeration *e = (Enumeration *)param;
    e->name = ResId::From(name);
    EnumResourceLanguagesA(module, e->type.Lookup(), e->name.Lookup(), OnLanguage, param);
    return TRUE;
}

inline BOOL CALLBACK OnType(HMODULE, LPSTR type, LONG_PTR param)
{
    ((Enumeration *)param)->types.push_back(ResId::From(type));
    return TRUE;
}

// Every (type, name, language) the module carries, sorted.
inline std::vector<ResourceKey> ListResources(HMODULE module)
{
    Enumeration e{module, {}, {}, {}, {}};
    EnumResourceTypesA(module, OnType, (LONG_PTR)&e);
    for (const ResId &type : e.types) {
        e.type = type;
        EnumResourceNamesA(module, type.Lookup(), OnName, (LONG_PTR)&e);
    }
    std::sort(e.keys.begin(), e.keys.end());
    return e.keys;
}

// A resource's bytes; empty when the module has none of that type, name
// and language.
inline Bytes ResourceBytes(HMODULE module, LPCSTR type, LPCSTR name, WORD language = kLanguage)
{
    HRSRC info = FindResourceExA(module, type, name, language);
    if (info == NULL)
        return Bytes();
    const uint8_t *data = (const uint8_t *)LockResource(LoadResource(module, info));
    if (data == NULL)
        return Bytes();
    return Bytes(data, data + SizeofResource(module, info));
}

// ---- Template reader -----------------------------------------------------

// Little-endian reads over a resource's bytes; reading past the end yields
// zeros and marks the reader overrun, which the tests check.
class Reader {
public:
    explicit Reader(const Bytes &bytes) : bytes_(bytes) {}

    WORD Word()
    {
        if (pos_ + 2 > bytes_.size()) {
            overrun_ = true;
            pos_ = bytes_.size();
            return 0;
        }
        WORD w = (WORD)(bytes_[pos_] | bytes_[pos_ + 1] << 8);
        pos_ += 2;
        return w;
    }
    DWORD Dword()
    {
        DWORD low = Word();
        return low | (DWORD)Word() << 16;
    }
    short Short() { return (short)Word(); }
    uint8_t Byte()
    {
        if (pos_ + 1 > bytes_.size()) {
            overrun_ = true;
            return 0;
        }
        return bytes_[pos_++];
    }
    WORD PeekWord()
    {
        size_t at = pos_;
        WORD w = Word();
        pos_ = at;
        return w;
    }
    // A zero-terminated UTF-16 string; every character of these resources
    // is ASCII, anything else is kept as '?' so that no comparison passes.
    std::string String()
    {
        std::string s;
        for (WORD c = Word(); c != 0 && !overrun_; c = Word())
            s += c < 0x80 ? (char)c : '?';
        return s;
    }
    void Skip(size_t n) { pos_ = std::min(pos_ + n, bytes_.size()); }
    void AlignTo(size_t n) { Skip((n - pos_ % n) % n); }

    size_t Position() const { return pos_; }
    bool Overrun() const { return overrun_; }

private:
    const Bytes &bytes_;
    size_t pos_ = 0;
    bool overrun_ = false;
};

// A template's sz_Or_Ord field: 0x0000 (nothing), 0xFFFF and an ordinal, or
// a string.
struct SzOrOrd {
    bool isOrdinal;
    WORD ordinal;
    std::string text;
};

inline SzOrOrd ReadSzOrOrd(Reader &r)
{
    if (r.PeekWord() == 0xFFFF) {
        r.Word();
        return SzOrOrd{true, r.Word(), ""};
    }
    return SzOrOrd{false, 0, r.String()};
}

// ---- Dialog template -----------------------------------------------------

struct DialogItem {
    DWORD style, exStyle;
    short x, y, cx, cy;
    WORD id;
    SzOrOrd windowClass, text;
    WORD creationBytes;
};

struct Dialog {
    bool extended; /* a DLGTEMPLATEEX */
    DWORD style, exStyle;
    WORD count;
    short x, y, cx, cy;
    SzOrOrd menu, windowClass;
    std::string caption;
    WORD pointSize;
    WORD weight;      /* extended templates only */
    uint8_t italic, charset;
    std::string face;
    std::vector<DialogItem> items;
    bool overrun;
    size_t end;
};

// A standard DLGTEMPLATE or an extended DLGTEMPLATEEX, and its items; the
// extended one's help ids are skipped and its items' ids kept to 16 bits,
// as the dialog manager's GetDlgCtrlID gives them for these templates.
inline Dialog ParseDialog(const Bytes &bytes)
{
    Dialog d{};
    Reader signature(bytes);
    const WORD version = signature.Word();
    d.extended = version == 1 && signature.Word() == 0xFFFF;
    Reader r(bytes);
    if (d.extended) {
        r.Skip(4);  // version and signature
        r.Dword();  // help id
        d.exStyle = r.Dword();
        d.style = r.Dword();
    } else {
        d.style = r.Dword();
        d.exStyle = r.Dword();
    }
    d.count = r.Word();
    d.x = r.Short();
    d.y = r.Short();
    d.cx = r.Short();
    d.cy = r.Short();
    d.menu = ReadSzOrOrd(r);
    d.windowClass = ReadSzOrOrd(r);
    d.caption = r.String();
    if (d.style & DS_SETFONT) {
        d.pointSize = r.Word();
        if (d.extended) {
            d.weight = r.Word();
            d.italic = r.Byte();
            d.charset = r.Byte();
        }
        d.face = r.String();
    }
    for (int i = 0; i < d.count && !r.Overrun(); i++) {
        r.AlignTo(4);
        DialogItem item;
        if (d.extended) {
            r.Dword();  // help id
            item.exStyle = r.Dword();
            item.style = r.Dword();
        } else {
            item.style = r.Dword();
            item.exStyle = r.Dword();
        }
        item.x = r.Short();
        item.y = r.Short();
        item.cx = r.Short();
        item.cy = r.Short();
        item.id = d.extended ? (WORD)r.Dword() : r.Word();
        item.windowClass = ReadSzOrOrd(r);
        item.text = ReadSzOrOrd(r);
        item.creationBytes = r.Word();
        r.Skip(item.creationBytes);
        d.items.push_back(item);
    }
    d.overrun = r.Overrun();
    d.end = r.Position();
    return d;
}

#endif
