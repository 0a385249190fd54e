#pragma once

#include <QByteArray>
#include <QString>
#include <ctime>
#include <functional>
#include <memory>
#include <vector>

struct zip;

// Writes one ZIP file with libzip. Entries are compressed with Deflate, carry
// the Unix mode 0644 and UTF-8 names, and appear in the order they were added.
// Nothing reaches the disk before close(): libzip then writes the whole
// archive to a temporary file in the target's folder and renames it over the
// target, so a crash or an error leaves the previous file (or none) in place.
class ZipWriter
{
public:
    // Raises FileSystemException when the target cannot be opened.
    explicit ZipWriter(QString caminho);
    // Discards an archive that was not closed; the target stays untouched.
    ~ZipWriter();
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    // An entry whose bytes are read from `origem` while the archive is
    // written, one file at a time, so a large export never holds them all.
    // `tamanho` is the size the caller saw (saves a second look at the file);
    // the bytes actually read make the entry. `gravada` runs on this thread,
    // inside close(), once the entry has been read and compressed.
    void addFile(const QString& nome, const QString& origem, qint64 tamanho,
                 std::function<void()> gravada = {});
    // An entry with these bytes, kept alive here until close().
    void addBytes(const QString& nome, QByteArray bytes);

    // Compresses and writes everything. Raises FileSystemException naming the
    // first file that could not be read, or libzip's reason.
    void close();

    const QString& caminho() const { return m_caminho; }

private:
    void adicionar(const QString& nome, struct zip_source* fonte);
    [[noreturn]] void falhar(const QString& mensagem) const;

    QString m_caminho;
    struct zip* m_zip = nullptr;
    bool m_criado = false; // this writer created the file (removed again if it fails)
    std::time_t m_instante;
    // zip_source_buffer does not copy: these must outlive zip_close.
    std::vector<QByteArray> m_buffers;
    // The first read failure of a file entry, shared with its sources.
    std::shared_ptr<QString> m_falhaLeitura = std::make_shared<QString>();
};
