/*
 * Keeps each note's XML and PDF files in a folder of its own and exports copies to a place the
 * user chooses. The save methods share salvar() and let its exceptions reach the caller. Reading
 * the XML, building the PDF and deleting a folder instead log their failures and return, so
 * callers must look at the optional result. Lookups check that a file is really there before
 * giving out its path.
 */
#include "services/arquivos/NotaArquivoService.h"

#include "core/async/ControllerTask.h"
#include "core/errors/DiagnosticoErro.h"
#include "core/utils/PrivateFiles.h"
#include "platform/AtomicFile.h"
#include "platform/FileSystemException.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <filesystem>
#include <system_error>

namespace {
const QString kLog = QStringLiteral("[NotaArquivoService] ");
} // namespace

// An empty directory means Paths::documentsDir() and a null clock the system one. A null chooser
// stays null: exportar asks for the platform's chooser at each call, so one installed later is
// still found.
NotaArquivoService::NotaArquivoService(DanfsePdfBuilder danfse, const AppLogger& logger,
                                       QString diretorioDocumentos, std::shared_ptr<const Clock> clock,
                                       std::shared_ptr<FileChooser> fileChooser)
    : m_danfse(std::move(danfse)), m_logger(logger),
      m_documentos(diretorioDocumentos.isEmpty() ? Paths::documentsDir() : std::move(diretorioDocumentos)),
      m_clock(clock ? std::move(clock) : Clock::system()), m_fileChooser(std::move(fileChooser))
{
}

// Made absolute so that the paths salvar() returns still work if the working directory changes
// after they are stored.
QString NotaArquivoService::diretorioBase() const
{
    return QDir(QDir(m_documentos).absolutePath()).filePath(QStringLiteral("notas"));
}

// With documents in /tmp/docs, note 42 gets /tmp/docs/notas/42. The path is only computed;
// salvar() creates the folder.
QString NotaArquivoService::diretorioNota(qint64 notaId) const
{
    return QDir(diretorioBase()).filePath(QString::number(notaId));
}

// `nome` must be a relative name, since QDir::filePath returns an absolute one unchanged. Saving
// the same kind of file again for a note targets the same path.
QString NotaArquivoService::salvar(qint64 notaId, const QString& nome, const QByteArray& bytes)
{
    const QString pasta = diretorioNota(notaId);
    if (!PrivateFiles::criarPasta(pasta))
        throw FileSystemException(QStringLiteral("Não foi possível criar a pasta"), pasta);
    const QString caminho = QDir(pasta).filePath(nome);
    AtomicFile::write(caminho, bytes);
    return caminho;
}

QString NotaArquivoService::salvarXmlDps(qint64 notaId, const QString& xml)
{
    return salvar(notaId, nomeDps(), xml.toUtf8());
}

QString NotaArquivoService::salvarXmlNfse(qint64 notaId, const QString& xml)
{
    return salvar(notaId, nomeNfse(), xml.toUtf8());
}

QString NotaArquivoService::salvarDanfsePdf(qint64 notaId, const QByteArray& pdf)
{
    return salvar(notaId, nomeDanfse(), pdf);
}

QString NotaArquivoService::salvarXmlCancelamento(qint64 notaId, const QString& xml)
{
    return salvar(notaId, nomeCancelamento(), xml.toUtf8());
}

std::optional<QString> NotaArquivoService::lerXmlNfse(qint64 notaId)
{
    QFile arquivo(QDir(diretorioNota(notaId)).filePath(nomeNfse()));
    // A note without an XML file is an ordinary case and is not logged, unlike a file that exists
    // but cannot be read.
    if (!arquivo.exists())
        return std::nullopt;
    if (!arquivo.open(QIODevice::ReadOnly)) {
        m_logger.info(kLog + QStringLiteral("falha ao ler XML da nota #") + QString::number(notaId) +
                      QStringLiteral(": ") + arquivo.errorString());
        return std::nullopt;
    }
    const QByteArray bytes = arquivo.readAll();
    // readAll() returns whatever it got before an error, so without this check a truncated XML
    // would pass for a whole one.
    if (arquivo.error() != QFileDevice::NoError) {
        m_logger.info(kLog + QStringLiteral("falha ao ler XML da nota #") + QString::number(notaId) +
                      QStringLiteral(": ") + arquivo.errorString());
        return std::nullopt;
    }
    return QString::fromUtf8(bytes);
}

// A given xmlNfse wins even when it is empty: the stored file is read only when the argument is
// absent, so an empty text ends in nullopt.
std::optional<QString> NotaArquivoService::baixarEPersistirDanfse(const QString& chaveAcesso, qint64 notaId,
                                                                  const std::optional<QString>& xmlNfse)
{
    const std::optional<QString> xml = xmlNfse ? xmlNfse : lerXmlNfse(notaId);
    if (!xml || xml->isEmpty()) {
        m_logger.info(kLog + QStringLiteral("XML da nota #") + QString::number(notaId) +
                      QStringLiteral(" indisponível"));
        return std::nullopt;
    }
    // Building and storing share one try, so a path is returned only once the PDF has been saved.
    // A failure in either becomes a log entry and nullopt, including exceptions not derived from
    // std::exception.
    try {
        const QByteArray pdf = m_danfse.gerar(chaveAcesso, *xml);
        const QString caminho = salvarDanfsePdf(notaId, pdf);
        m_logger.info(kLog + QStringLiteral("danfse gerado: nota #") + QString::number(notaId) +
                      QStringLiteral(", ") + QString::number(pdf.size()) + QStringLiteral(" bytes"));
        return caminho;
    } catch (const std::exception& e) {
        m_logger.info(kLog + QStringLiteral("falha ao gerar danfse: ") + DiagnosticoErro::texto(e));
        m_logger.info(kLog + QStringLiteral("stack: ") + DiagnosticoErro::pilha());
        return std::nullopt;
    } catch (...) {
        m_logger.info(kLog + QStringLiteral("falha ao gerar danfse: erro desconhecido"));
        m_logger.info(kLog + QStringLiteral("stack: ") + DiagnosticoErro::pilha());
        return std::nullopt;
    }
}

std::optional<QString> NotaArquivoService::arquivo(const std::optional<QString>& caminho) const
{
    if (!caminho || caminho->isEmpty() || !QFileInfo(*caminho).isFile())
        return std::nullopt;
    return *caminho;
}

// A saved path can go stale, for instance when the documents folder has moved. The file is then
// looked for under its standard name in the note's current folder.
std::optional<QString> NotaArquivoService::arquivoDaNota(qint64 notaId, const QString& nomeArquivo,
                                                         const std::optional<QString>& caminhoSalvo) const
{
    if (auto salvo = arquivo(caminhoSalvo))
        return salvo;
    return arquivo(QDir(diretorioNota(notaId)).filePath(nomeArquivo));
}

// The day is the local one: base "Nota", 2025-01-15 01:00 UTC and ".pdf" give
// "Nota_2025_01_14.pdf" in a UTC-3 zone. An absent or invalid date takes the clock's current time,
// and the extension may come with or without its dot.
QString NotaArquivoService::nomeArquivoNota(const std::optional<QString>& nomeBase,
                                            const std::optional<QDateTime>& data,
                                            const QString& extensao) const
{
    // An empty base name is as good as none: "_2025_01_15.pdf" names nothing.
    const QString base = nomeBase && !nomeBase->isEmpty() ? *nomeBase : QStringLiteral("NFSe");
    const QDateTime quando = data && data->isValid() ? *data : m_clock->now();
    const QString ext = extensao.startsWith(QLatin1Char('.')) ? extensao.mid(1) : extensao;
    return base + QLatin1Char('_') + quando.toLocalTime().toString(QStringLiteral("yyyy_MM_dd")) +
           QLatin1Char('.') + ext;
}

// Reports through the callbacks: concluido gets the destination after the copy, or nullopt when
// the user cancels, and falhou gets a failure of the panel or of the copy.
void NotaArquivoService::exportar(const QString& arquivo, const std::optional<QString>& nomeBase,
                                  const std::optional<QDateTime>& data, QObject* contexto,
                                  Exportado concluido, Falhou falhou)
{
    const QString extensao = QFileInfo(arquivo).suffix();
    const std::shared_ptr<FileChooser> chooser = m_fileChooser ? m_fileChooser : FileChooser::platform();
    // Becomes null when contexto is destroyed, so an answer arriving after that is dropped without
    // calling either callback.
    QPointer<QObject> vivo(contexto);
    chooser->saveFile(
        {QStringLiteral("Salvar como"), nomeArquivoNota(nomeBase, data, extensao), {extensao}}, contexto,
        [vivo, arquivo, concluido, falhou](std::optional<QString> destino) {
            if (!vivo)
                return;
            if (!destino || destino->isEmpty()) {
                concluido(std::nullopt);
                return;
            }
            // The lambdas hold copies of the paths and callbacks and do not capture `this`, so an
            // export under way does not depend on the service staying alive. copiarPara must
            // remain static for that.
            ControllerTask::runBloqueante(
                vivo.data(), [arquivo, destino = *destino] { copiarPara(arquivo, destino); },
                [concluido, destino = *destino] { concluido(destino); }, falhou);
        },
        falhou);
}

void NotaArquivoService::copiarPara(const QString& arquivo, const QString& destino)
{
    AtomicFile::copy(arquivo, destino);
}

void NotaArquivoService::excluirArquivosNota(qint64 notaId)
{
    const QString pasta = diretorioNota(notaId);
    if (!QFileInfo(pasta).isDir())
        return;
    std::error_code erro;
    // This overload reports file system errors through `erro` and does not throw. A deletion that
    // stops midway leaves the remaining files in place and is only logged. Symbolic links are
    // removed without touching their targets.
    std::filesystem::remove_all(std::filesystem::path(QFile::encodeName(pasta).toStdString()), erro);
    if (erro)
        m_logger.info(kLog + QStringLiteral("erro ao excluir arquivos da nota #") + QString::number(notaId) +
                      QStringLiteral(": ") + QString::fromLocal8Bit(erro.message().c_str()));
}
