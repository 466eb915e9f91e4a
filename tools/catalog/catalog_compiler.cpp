// Build step: compiles the gettext catalogs into a C++ table the programs carry, so that no
// program needs a file beside it, and refuses the build on a catalog an owner would see as
// garbage (tools/catalog/po_catalog.h lists the checks).
//
//   catalog_compiler --output <file.cpp> [--template <quellmark.pot>] <lang>.po...
//
// The language is the file's name (de, fr, es, ja, zh_CN); po/<lang>.po and po/dialog/<lang>.po
// both feed it, and one English text may be translated in one of them only. With --template,
// every text of the template must be translated in every language given, and nothing else may
// be: the catalog check of the test command.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tools/catalog/po_catalog.h"

namespace {

using quellmark::catalog::PoCatalog;
using quellmark::catalog::PoEntry;
using quellmark::catalog::ReadPoCatalog;

// The languages in the order of `Language` in ui/translation.h, English aside.
struct LanguageName {
  const char* file;
  const char* enumerator;
};
constexpr LanguageName kLanguages[] = {{"de", "kGerman"},
                                       {"fr", "kFrench"},
                                       {"es", "kSpanish"},
                                       {"ja", "kJapanese"},
                                       {"zh_CN", "kChineseSimplified"}};

struct Placed {
  std::string msgstr;
  std::string where;  // file:line
};

bool ReadFile(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return false;
  }
  std::ostringstream buffer;
  buffer << in.rdbuf();
  text = buffer.str();
  return true;
}

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

// Octal escapes end after three digits, so no following character can run into one.
std::string CLiteral(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte >= 0x7F || c == '?') {
      char octal[5];
      std::snprintf(octal, sizeof octal, "\\%03o", byte);
      out += octal;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  std::string output;
  std::string templatePath;
  std::vector<std::string> inputs;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if ((arg == "--output" || arg == "--template") && i + 1 < argc) {
      (arg == "--output" ? output : templatePath) = argv[++i];
    } else if (arg.rfind("--", 0) == 0) {
      std::fprintf(stderr, "catalog_compiler: unknown option %s\n", arg.c_str());
      return 2;
    } else {
      inputs.push_back(arg);
    }
  }
  if (output.empty() && templatePath.empty()) {
    std::fprintf(stderr,
                 "usage: catalog_compiler --output <file.cpp> [--template <pot>] <lang>.po...\n");
    return 2;
  }

  std::vector<std::string> errors;
  std::map<std::string, std::map<std::string, Placed>> byLanguage;
  for (const std::string& path : inputs) {
    const std::string name = BaseName(path);
    const auto known = std::find_if(std::begin(kLanguages), std::end(kLanguages),
                                    [&](const LanguageName& l) { return name == l.file; });
    if (known == std::end(kLanguages)) {
      errors.push_back(path + ": not a language the programs speak (de, fr, es, ja, zh_CN)");
      continue;
    }
    std::string text;
    if (!ReadFile(path, text)) {
      errors.push_back(path + ": cannot be read");
      continue;
    }
    PoCatalog catalog = ReadPoCatalog(path, text);
    errors.insert(errors.end(), catalog.errors.begin(), catalog.errors.end());
    auto& table = byLanguage[name];
    // A merged template leaves every text in each file, untranslated where the other file
    // translates it: only two translations of one text are a conflict.
    for (PoEntry& entry : catalog.entries) {
      const std::string where = path + ":" + std::to_string(entry.line);
      auto [it, fresh] = table.emplace(entry.msgid, Placed{entry.msgstr, where});
      if (fresh || entry.msgstr.empty()) {
        continue;
      }
      if (it->second.msgstr.empty()) {
        it->second = Placed{entry.msgstr, where};
      } else {
        errors.push_back(where + ": this English text is translated already at " +
                         it->second.where);
      }
    }
  }

  if (!templatePath.empty()) {
    std::string text;
    if (!ReadFile(templatePath, text)) {
      errors.push_back(templatePath + ": cannot be read");
    } else {
      PoCatalog pot = ReadPoCatalog(templatePath, text);
      errors.insert(errors.end(), pot.errors.begin(), pot.errors.end());
      std::map<std::string, int> wanted;
      for (const PoEntry& entry : pot.entries) {
        wanted.emplace(entry.msgid, entry.line);
      }
      for (const LanguageName& language : kLanguages) {
        const auto& table = byLanguage[language.file];
        for (const auto& [msgid, line] : wanted) {
          const auto it = table.find(msgid);
          if (it == table.end() || it->second.msgstr.empty()) {
            errors.push_back(templatePath + ":" + std::to_string(line) + ": no " + language.file +
                             " translation" +
                             (it == table.end() ? "" : " (at " + it->second.where + ")"));
          }
        }
        for (const auto& [msgid, placed] : table) {
          if (wanted.count(msgid) == 0) {
            errors.push_back(placed.where + ": not in " + templatePath +
                             " (the code no longer says it: drop it or merge the template)");
          }
        }
      }
    }
  }

  if (!errors.empty()) {
    for (const std::string& error : errors) {
      std::fprintf(stderr, "%s\n", error.c_str());
    }
    std::fprintf(stderr, "catalog_compiler: %zu fault(s); the catalogs were not compiled\n",
                 errors.size());
    return 1;
  }
  if (output.empty()) {
    return 0;
  }

  std::ostringstream out;
  out << "// Compiled from the gettext catalogs by tools/catalog/catalog_compiler.cpp.\n"
         "#include \"ui/catalog_table.h\"\n\nnamespace quellmark {\n\nnamespace {\n";
  std::ostringstream catalogs;
  int count = 0;
  for (const LanguageName& language : kLanguages) {
    const auto found = byLanguage.find(language.file);
    std::size_t entries = 0;
    if (found != byLanguage.end()) {
      // std::map orders by bytes, as the lookup's strcmp does.
      std::ostringstream rows;
      for (const auto& [msgid, placed] : found->second) {
        if (placed.msgstr.empty()) {
          continue;
        }
        rows << "    {" << CLiteral(msgid) << ",\n     " << CLiteral(placed.msgstr) << "},\n";
        ++entries;
      }
      if (entries > 0) {
        out << "const CatalogEntry k" << language.file << "[] = {\n" << rows.str() << "};\n";
      }
    }
    catalogs << "    {Language::" << language.enumerator << ", "
             << (entries > 0 ? std::string("k") + language.file : std::string("nullptr")) << ", "
             << entries << "},\n";
    ++count;
  }
  out << "\n}  // namespace\n\nconst BuiltInCatalog kBuiltInCatalogs[] = {\n"
      << catalogs.str() << "};\nconst std::size_t kBuiltInCatalogCount = " << count
      << ";\n\n}  // namespace quellmark\n";

  // Written whole or not at all, so that a refused or broken run leaves no half table.
  const std::string temporary = output + ".tmp";
  {
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    file << out.str();
    if (!file) {
      std::fprintf(stderr, "catalog_compiler: cannot write %s\n", temporary.c_str());
      return 1;
    }
  }
  if (std::rename(temporary.c_str(), output.c_str()) != 0) {
    std::fprintf(stderr, "catalog_compiler: cannot write %s\n", output.c_str());
    return 1;
  }
  return 0;
}
