/*
 * Turns a file name's extension into the text of the list's Type column by looking it up in a
 * fixed table of extension groups. ExtensionOf cuts the extension from a name. FileTypeDescription
 * answers from a per-thread cache or else through DescribeType, and FileTypeGroups lists the
 * table's descriptions for type choices. Extensions outside the table, or in mixed case, fall back
 * to their upper-case letters plus " File".
 */
#include "results/file_types.h"

#include <array>
#include <cctype>
#include <unordered_map>

namespace stelvoran {

namespace {

struct TypeLine {
    std::string_view extensions; // upper-case spellings, separated by spaces
    std::string_view description;
};

// First matching line wins.
constexpr std::array kTypeTable = {
    TypeLine { ".DOC .DOCX", "Microsoft Word File" },
    TypeLine { ".PPT .PPTX .PPSX .PPS", "Microsoft Power Point File" },
    TypeLine { ".XLS .XLSX", "Microsoft Excel File" },
    TypeLine { ".ICO", "Icon file" },
    TypeLine { ".PDF", "PDF file" },
    TypeLine { ".EXE .BAT .COM", "Executable file" },
    TypeLine { ".TTF .FON .FNT .OTF", "Font file" },
    TypeLine { ".PS .AI .BMP .GIF .PNG .PSD .PSP .THM .TIF .DRW .DXF .EPS .SVG .JPG .MNG .PCT .JPEG", "Image File" },
    TypeLine { ".ZIP .RAR .7Z .DEB .GZ .PKG .SEA .SIT .SITX", "Winzip File" },
    TypeLine { ".HTM .HTML .ASP .ASPX .CSS .JS .JSP .PHP .XHTML", "Web file" },
    TypeLine { ".CHM", "Help File" },
    TypeLine { ".REG", "Registry file" },
    TypeLine { ".WAV .AU .MP3 .M4A .MID .MIDI .MPA .WMA .AMR .RA .RAM .M3U .IFF .AIF .AAC", "Sound file" },
    TypeLine { ".AVI .MOV .MKV .FLV .ASX .ASF .3GP .3G2 .MP4 .MPG .SWF .VOB .WMV .QT .RM", "Video File" },
    TypeLine { ".CPP .C", "C++ file" },
    TypeLine { ".BAK .BUP .GHO .OLD .ORI", "Backup File" },
    TypeLine { ".VB .WS", "Scripting File" },
    TypeLine { ".LNK .SYS", "System File" },
    TypeLine { ".ISO .VCD", "Disk File" },
    TypeLine { ".MDBX .SQL .MDB .DB", "Database File" },
    TypeLine { ".JAVA", "Java Source Code File" },
    TypeLine { ".PIF", "Program Information File" },
    TypeLine { ".TORRENT", "BitTorrent File" },
    TypeLine { ".PL", "Perl Script File" },
    TypeLine { ".TMP", "Temporary File" },
    TypeLine { ".H", "Header file" },
    TypeLine { ".MSI", "Windows Installer Package File" },
    TypeLine { ".RTF", "Rich Text Format File" },
    TypeLine { ".MSG", "Mail Message File" },
    TypeLine { ".CSV", "Comma Separated Values File" },
    TypeLine { ".DAT", "Data File" },
    TypeLine { ".DLL", "Dynamic Link Library File" },
    TypeLine { ".XML", "XML File" },
    TypeLine { ".WKS", "Microsoft Works Spreadsheet File" },
    TypeLine { ".TXT .LOG", "Text file" },
    TypeLine { ".VCF", "vCard File" },
    TypeLine { ".CONTACT", "Contact File" },
};

// Converts byte by byte through unsigned char, because passing a negative char to toupper is
// undefined; the result follows the C locale in effect.
std::string ToUpper(std::string_view text)
{
    std::string result(text);
    for (char& c : result)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return result;
}

std::string ToLower(std::string_view text)
{
    std::string result(text);
    for (char& c : result)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return result;
}

// Compares whole space-separated words only, so ".C" is not found inside ".CPP"; the caller passes
// the extension already upper-cased, with its dot.
bool LineHolds(std::string_view extensions, std::string_view upper)
{
    std::size_t start = 0;
    while (start < extensions.size()) {
        std::size_t end = extensions.find(' ', start);
        if (end == std::string_view::npos)
            end = extensions.size();
        if (extensions.substr(start, end - start) == upper)
            return true;
        start = end + 1;
    }
    return false;
}

}

std::string_view ExtensionOf(std::string_view name)
{
    // The last dot decides: "a.tar.gz" gives ".gz".
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos)
        return {};
    std::string_view extension = name.substr(dot);
    // So "v1.2 final" has no extension rather than ".2 final".
    if (extension.find(' ') != std::string_view::npos)
        return {};
    return extension;
}

namespace {

std::string DescribeType(std::string_view extension)
{
    std::string upper = ToUpper(extension);
    // Only the all-upper and all-lower spellings match (".DOC", ".doc", not ".Doc").
    if (extension == upper || extension == ToLower(extension)) {
        for (const auto& line : kTypeTable) {
            if (LineHolds(line.extensions, upper))
                return std::string(line.description);
        }
    }
    // An unknown ".xyz" gives "XYZ File"; the dot check keeps an extension passed without its dot
    // whole.
    std::string_view letters = extension.front() == '.' ? extension.substr(1) : extension;
    return ToUpper(letters) + " File";
}

}

std::string FileTypeDescription(std::string_view extension)
{
    if (extension.empty())
        return "File";
    // A listing asks for the same few extensions thousands of times; each
    // thread keeps the answers it worked out, up to a bound.
    constexpr std::size_t kMaxRemembered = 4096;
    // thread_local gives every thread its own map, so lookups need no lock. The key is the exact
    // spelling, so ".jpg" and ".JPG" are kept apart.
    thread_local std::unordered_map<std::string, std::string> remembered;
    std::string key(extension);
    if (auto found = remembered.find(key); found != remembered.end())
        return found->second;
    std::string description = DescribeType(extension);
    // At the bound the whole map is emptied rather than evicting one entry, which keeps its size
    // at most 4096.
    if (remembered.size() >= kMaxRemembered)
        remembered.clear();
    remembered.emplace(std::move(key), description);
    return description;
}

std::vector<std::string_view> FileTypeGroups()
{
    std::vector<std::string_view> groups;
    // The descriptions are views into the constexpr table, which lives for the whole program.
    for (const auto& line : kTypeTable)
        groups.push_back(line.description);
    return groups;
}

}
