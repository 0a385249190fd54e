/*
 * Builds a ZIP archive through libzip from files on disk and byte arrays. Adding an entry only
 * registers a source; file contents are read, compressed and written inside close(), when libzip
 * calls fonteArquivo back. The file entries share one failure text, which carries a read error
 * from the callback to the exception close() throws. A successful close() gives up the handle, so
 * nothing can be added after it.
 */
#include "services/exportacao/ZipWriter.h"

#include "core/utils/PrivateFiles.h"
#include "platform/FileSystemException.h"

#include <QFile>
#include <algorithm>
#include <cstring>
#include <utility>
#include <zip.h>

namespace {
// Regular file, rw-r--r--, in the high half of the external attributes.
constexpr zip_uint32_t kModo0644 = 0100644u << 16;
// zlib's own default: libzip's default is the slowest level, for a few
// percent less on already small XML files.
constexpr zip_uint32_t kNivelDeflate = 6;

// Serves a failed zip_open, which leaves a bare code and no archive to ask. The text belongs to
// erro, so it is copied before zip_error_fini releases it.
QString textoLibzip(int codigo)
{
    zip_error_t erro;
    zip_error_init_with_code(&erro, codigo);
    const QString texto = QString::fromUtf8(zip_error_strerror(&erro));
    zip_error_fini(&erro);
    return texto;
}

// A file entry read only when libzip asks for its bytes, and released as soon
// as it has been compressed.
struct FonteArquivo
{
    QString origem;
    QString nome;
    qint64 tamanho = 0;
    std::time_t instante = 0;
    std::shared_ptr<QString> falhaLeitura;
    std::function<void()> gravada;
    QByteArray dados;
    qint64 posicao = 0;
    // libzip fetches this through ZIP_SOURCE_ERROR after a command returns -1.
    zip_error_t erro{};

    zip_int64_t falhar(int codigo, const QString& motivo)
    {
        // Later failures must not replace the first one, which close() reports.
        if (falhaLeitura->isEmpty())
            *falhaLeitura = QStringLiteral("Não foi possível ler ") + origem + QStringLiteral(" para ") +
                            nome + QStringLiteral(": ") + motivo;
        zip_error_set(&erro, codigo, 0);
        return -1;
    }
};

// userdata is the FonteArquivo allocated by addFile. OPEN loads the file, READ hands it out from
// posicao, CLOSE drops the bytes and FREE ends the object's life.
zip_int64_t fonteArquivo(void* userdata, void* data, zip_uint64_t len, zip_source_cmd_t cmd)
{
    auto* f = static_cast<FonteArquivo*>(userdata);
    switch (cmd) {
    case ZIP_SOURCE_OPEN: {
        QFile arquivo(f->origem);
        if (!arquivo.open(QIODevice::ReadOnly))
            return f->falhar(ZIP_ER_OPEN, arquivo.errorString());
        f->dados = arquivo.readAll();
        if (arquivo.error() != QFileDevice::NoError)
            return f->falhar(ZIP_ER_READ, arquivo.errorString());
        f->posicao = 0;
        return 0;
    }
    case ZIP_SOURCE_READ: {
        // With 10 bytes and an 8-byte buffer, successive calls return 8, 2 and then 0, which tells
        // libzip the data has ended.
        const qint64 n = std::min<qint64>(static_cast<qint64>(len), f->dados.size() - f->posicao);
        if (n > 0)
            std::memcpy(data, f->dados.constData() + f->posicao, static_cast<size_t>(n));
        f->posicao += n;
        return n;
    }
    // The exchange empties gravada before calling it, so a second CLOSE cannot report the entry
    // twice. A read failure in any entry so far suppresses the call.
    case ZIP_SOURCE_CLOSE:
        f->dados = QByteArray();
        // libzip closes a source once it has taken all of its bytes.
        if (f->gravada && f->falhaLeitura->isEmpty())
            std::exchange(f->gravada, {})();
        return 0;
    case ZIP_SOURCE_STAT: {
        if (len < sizeof(zip_stat_t)) {
            zip_error_set(&f->erro, ZIP_ER_INVAL, 0);
            return -1;
        }
        auto* st = static_cast<zip_stat_t*>(data);
        // This clears valid, so each field filled in below must also set its bit or libzip ignores
        // it.
        zip_stat_init(st);
        st->mtime = f->instante;
        st->valid |= ZIP_STAT_MTIME;
        // A known size spares every entry the ZIP64 fields libzip adds when it must guess.
        st->size = static_cast<zip_uint64_t>(f->dados.isNull() ? f->tamanho : f->dados.size());
        st->valid |= ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&f->erro, data, len);
    case ZIP_SOURCE_FREE:
        zip_error_fini(&f->erro);
        delete f;
        return 0;
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                              ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
        zip_error_set(&f->erro, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}
} // namespace

ZipWriter::ZipWriter(QString caminho) : m_caminho(std::move(caminho)), m_instante(std::time(nullptr))
{
    // The file exists 0600 before libzip writes it, so it never appears readable by others.
    m_criado = !QFile::exists(m_caminho) && PrivateFiles::criarArquivo(m_caminho);
    int codigo = 0;
    // ZIP_TRUNCATE starts from an empty archive instead of keeping the entries of an existing
    // target.
    m_zip = zip_open(QFile::encodeName(m_caminho).constData(), ZIP_CREATE | ZIP_TRUNCATE, &codigo);
    if (!m_zip) {
        // The destructor does not run when a constructor throws, so the new file is removed here.
        if (m_criado)
            QFile::remove(m_caminho);
        throw FileSystemException(QStringLiteral("Não foi possível criar o arquivo ZIP"), m_caminho,
                                  textoLibzip(codigo));
    }
}

ZipWriter::~ZipWriter()
{
    if (m_zip) {
        // Pending sources still point into m_buffers, which is destroyed only after this body.
        zip_discard(m_zip);
        // An export that failed leaves no empty archive behind.
        if (m_criado)
            QFile::remove(m_caminho);
    }
}

void ZipWriter::falhar(const QString& mensagem) const
{
    throw FileSystemException(mensagem, m_caminho, QString::fromUtf8(zip_strerror(m_zip)));
}

// Takes over fonte: the archive owns it on success, and on failure it is freed here, which for a
// file entry also deletes its FonteArquivo. Callers must not touch it afterwards.
void ZipWriter::adicionar(const QString& nome, zip_source_t* fonte)
{
    const zip_int64_t indice = zip_file_add(m_zip, nome.toUtf8().constData(), fonte, ZIP_FL_ENC_UTF_8);
    if (indice < 0) {
        zip_source_free(fonte);
        falhar(QStringLiteral("Não foi possível incluir ") + nome + QStringLiteral(" no arquivo ZIP"));
    }
    const auto i = static_cast<zip_uint64_t>(indice);
    if (zip_set_file_compression(m_zip, i, ZIP_CM_DEFLATE, kNivelDeflate) < 0 ||
        zip_file_set_external_attributes(m_zip, i, 0, ZIP_OPSYS_UNIX, kModo0644) < 0)
        falhar(QStringLiteral("Não foi possível preparar ") + nome + QStringLiteral(" no arquivo ZIP"));
}

void ZipWriter::addFile(const QString& nome, const QString& origem, qint64 tamanho,
                        std::function<void()> gravada)
{
    auto* dados =
        new FonteArquivo{origem, nome, tamanho, m_instante, m_falhaLeitura, std::move(gravada), {}, 0, {}};
    zip_error_init(&dados->erro);
    zip_source_t* fonte = zip_source_function(m_zip, fonteArquivo, dados);
    if (!fonte) {
        // No source has taken over dados yet, so FREE will not come and it is deleted by hand.
        zip_error_fini(&dados->erro);
        delete dados;
        falhar(QStringLiteral("Não foi possível incluir ") + nome + QStringLiteral(" no arquivo ZIP"));
    }
    adicionar(nome, fonte);
}

void ZipWriter::addBytes(const QString& nome, QByteArray bytes)
{
    // Growing the vector moves the QByteArray objects but not their heap data, so pointers already
    // given to libzip stay valid.
    m_buffers.push_back(std::move(bytes));
    const QByteArray& guardado = m_buffers.back();
    zip_source_t* fonte =
        zip_source_buffer(m_zip, guardado.constData(), static_cast<zip_uint64_t>(guardado.size()), 0);
    if (!fonte)
        falhar(QStringLiteral("Não foi possível incluir ") + nome + QStringLiteral(" no arquivo ZIP"));
    adicionar(nome, fonte);
}

void ZipWriter::close()
{
    // On failure m_zip stays set, so the destructor still discards the archive.
    if (zip_close(m_zip) < 0) {
        const QString motivo =
            m_falhaLeitura->isEmpty() ? QString::fromUtf8(zip_strerror(m_zip)) : *m_falhaLeitura;
        throw FileSystemException(QStringLiteral("Não foi possível gravar o arquivo ZIP"), m_caminho, motivo);
    }
    // zip_close has freed the handle; null also keeps the destructor from deleting the finished
    // file.
    m_zip = nullptr;
    m_buffers.clear();
    // The rename replaced the file created in the constructor, so its permissions are set again.
    PrivateFiles::restringir(m_caminho);
}
