// The generator refuses catalogues that would give a wrong or incomplete text.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <map>
#include <memory>
#include <vector>

namespace {

using Files = std::map<QString, QByteArray>;

// A small valid catalogue; each case breaks one thing in it. French, the
// language "soloEn" skips, relies on the fixed text of "marca" from keys.json.
Files validCatalogue()
{
    // keys.json declares the keys and their rules, and the language files hold the texts. The six
    // keys cover a plain text, two typed parameters, a list of fixed length, a key withheld from
    // one language, a fixed text and a count with plural forms.
    Files files = {
        {"keys.json", R"([
  {"key": "hola", "params": []},
  {"key": "saludo", "params": [{"name": "nombre", "type": "string"}, {"name": "n", "type": "int"}]},
  {"key": "pasos", "params": [], "kind": "list", "items": 2},
  {"key": "soloEn", "params": [], "noLanguages": ["fr"]},
  {"key": "marca", "params": [], "fixed": {"fr": "Marca"}},
  {"key": "contados", "params": [{"name": "n", "type": "int"}], "count": "n"}
])"},
        {"es.json",
         R"({"hola": "Hola", "saludo": "Hola {nombre}, {n}", "pasos": ["a", "b"], "soloEn": "x", "marca": "M",
                        "contados": {"one": "uno", "other": "{n} varios"}})"},
        {"en.json", R"({"hola": "Hi", "saludo": "{n}: hi {nombre}", "pasos": ["a", "b"], "soloEn": "x", "marca": "M",
                        "contados": {"one": "one", "other": "many"}})"},
        {"fr.json", R"({"hola": "Salut", "saludo": "Salut {nombre}, {n}", "pasos": ["a", "b"], "contados": "tous"})"},
    };
    // The remaining nine languages reuse the English texts, which have every key, so only fr
    // exercises "noLanguages" and "fixed". Inserting while reading files["en.json"] works because
    // std::map keeps its references valid on insertion.
    for (const char* lang : {"de", "pt", "it", "ru", "zh", "ar", "ja", "sk", "hu"})
        files[QString::fromLatin1(lang) + ".json"] = files["en.json"];
    return files;
}

// One generator run on its own temporary catalogue; runs go in parallel.
class GeneratorRun {
public:
    // Writes the files and starts the generator without waiting for it, so several runs can
    // overlap. The result fields mean nothing until finish() has been called.
    explicit GeneratorRun(const Files& files)
    {
        const QString texts = dir_.filePath("texts");
        QDir().mkpath(texts);
        // A file absent from the map is never written, which is how a case leaves one out.
        for (const auto& [name, content] : files) {
            QFile f(texts + "/" + name);
            if (f.open(QIODevice::WriteOnly))
                f.write(content);
        }
        // The arguments go as a list, without a shell, so a temporary path needs no quoting. The
        // out directory is only named here, not created.
        process_.start(KV_PYTHON3, {KV_TEXTS_GENERATOR, "--texts-dir", texts, "--out-dir", dir_.filePath("out")});
    }

    void finish()
    {
        EXPECT_TRUE(process_.waitForFinished(30000));
        // A crashed process has no meaningful exit code, so it is recorded as -1, which differs
        // from the 0 of a successful run.
        exitCode = process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
        errors = QString::fromUtf8(process_.readAllStandardError());
        // True only when all three outputs exist: the source, the header and the samples header.
        generated = QFile::exists(dir_.filePath("out/app_texts.cpp")) && QFile::exists(dir_.filePath("out/app_texts.h"))
            && QFile::exists(dir_.filePath("out/app_texts_samples.h"));
    }

    int exitCode = -1;
    QString errors;
    bool generated = false;

private:
    // Declared before process_ and therefore destroyed after it: QProcess ends a process that is
    // still running before the directory under it is removed.
    QTemporaryDir dir_;
    QProcess process_;
};

// The baseline for the broken cases: if this catalogue were refused itself, each of them could
// fail for a reason other than the one it tests.
TEST(GenerateAppTexts, ValidCatalogueGeneratesAccessors)
{
    GeneratorRun full(validCatalogue());
    full.finish();
    EXPECT_EQ(full.exitCode, 0) << full.errors.toStdString();
    EXPECT_TRUE(full.generated);
}

// Each case replaces or removes one file of the valid catalogue, then expects a non-zero exit, the
// right message on standard error and no complete output.
TEST(GenerateAppTexts, RejectsBrokenCatalogues)
{
    const struct {
        const char* name;
        const char* file;
        const char* content;  // nullptr: the file is left out
        // A replaced file may be incomplete in other ways too: {"hola": ""} also lacks "saludo".
        // This fragment of the message, not the exit code, shows that the intended rule was the
        // one that fired.
        const char* mention;
    } cases[] = {
        {"key without English", "en.json",
         R"({"hola": "Hi", "saludo": "{n}: hi {nombre}", "pasos": ["a", "b"], "soloEn": "x"})", "'marca'"},
        {"Spanish file missing", "es.json", nullptr, "es.json"},
        // A forgotten text would hide behind the English fallback.
        {"translated language lacks a key", "de.json",
         R"({"hola": "Hallo", "pasos": ["a", "b"], "soloEn": "x", "marca": "M"})", "de.json: key 'saludo' has no text"},
        {"translated language file missing", "ja.json", nullptr, "ja.json: missing"},
        {"undeclared placeholder", "fr.json", R"({"hola": "Salut {nombre}"})", "undeclared"},
        {"dropped placeholder", "fr.json", R"({"saludo": "Salut {nombre}"})", "drops"},
        {"unknown key", "fr.json", R"({"adios": "Salut"})", "unknown key 'adios'"},
        {"key in a language it must lack", "fr.json", R"({"soloEn": "x"})", "must not"},
        {"fixed text changed", "fr.json", R"({"marca": "Autre"})", "must read exactly"},
        {"list of the wrong length", "fr.json", R"({"pasos": ["a"]})", "list of 2"},
        {"stray brace", "fr.json", R"({"hola": "Salut {"})", "brace"},
        {"empty text", "fr.json", R"({"hola": ""})", "empty text"},
        {"not JSON", "fr.json", R"({"hola": )", "not valid JSON"},
        {"bad parameter type", "keys.json", R"([{"key": "hola", "params": [{"name": "x", "type": "date"}]}])",
         "bad parameter"},
        {"key listed twice", "keys.json", R"([{"key": "hola", "params": []}, {"key": "hola", "params": []}])", "twice"},
        // A count key takes one form per plural category, "other" always.
        {"count forms without other", "fr.json", R"({"contados": {"one": "un"}})", "\"other\" among them"},
        {"unknown plural category", "fr.json", R"({"contados": {"one": "un", "several": "x", "other": "y"}})",
         "plural categories"},
        {"count naming no int parameter", "keys.json",
         R"([{"key": "contados", "params": [{"name": "n", "type": "string"}], "count": "n"}])", "\"count\" must name"},
        {"count form with a stray placeholder", "fr.json", R"({"contados": {"one": "{m}", "other": "x"}})",
         "undeclared"},
    };
    // Held by pointer because a QProcess can be neither copied nor moved, which a growing vector
    // would need.
    std::vector<std::unique_ptr<GeneratorRun>> runs;
    for (const auto& c : cases) {
        Files files = validCatalogue();
        if (c.content)
            files[c.file] = c.content;
        else
            files.erase(c.file);
        // The run starts here, so all the generators have been launched before the loop below
        // waits for the first.
        runs.push_back(std::make_unique<GeneratorRun>(files));
    }
    // One run was added per case, in order, so the same index serves both runs and cases.
    for (std::size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        GeneratorRun& run = *runs[i];
        run.finish();
        EXPECT_NE(run.exitCode, 0);
        EXPECT_TRUE(run.errors.contains(QString::fromUtf8(cases[i].mention))) << run.errors.toStdString();
        EXPECT_FALSE(run.generated);
    }
}

}  // namespace
