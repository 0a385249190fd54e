/*
 * Drives the note detail controller over a real scenario in which only the remote API and the file
 * panel are scripted. A test gets its note from emitir, which goes through the emission workflow,
 * or from guardar, which writes a row with any status, and opens it with abrir. Actions run in the
 * background: the test queues the API or panel answer first, calls the action, waits in pronto for
 * the busy flags to clear, then compares the controller's state with the database and the files.
 * The card texts are checked apart from that, on notes held only in memory.
 */
#include "data/db/CodeSets.h"
#include "platform/QueuedFileChooser.h"
#include "support/CenarioWorkflow.h"
#include "support/QtPrinters.h"
#include "support/SefinApiFake.h"
#include "support/Wait.h"
#include "ui/pages/notas/NotaDetalheController.h"

#include <QFile>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

// Registered during static initialisation, before the tests run. The framework takes ownership of
// the environment, so it is never deleted here; the constant only gives the call a place to
// happen.
const auto* const kAmbiente = ::testing::AddGlobalTestEnvironment(new AmbienteGrafico);

const QString kChave = QStringLiteral("15054862231305199000190000000000000225121645026250");
const QString kMotivo = QStringLiteral("Valor do serviço informado com erro");

// A file that cannot be opened fails the test but still returns, with an empty text.
QString amostra(const char* nome)
{
    QFile f(QStringLiteral(FISCORA_REFERENCE_DIR "/samples/") + QLatin1String(nome));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << nome;
    return QString::fromUtf8(f.readAll());
}

// Shares an object the scenario owns, without owning it.
template <class T> std::shared_ptr<T> emprestado(T& objeto)
{
    return std::shared_ptr<T>(&objeto, [](T*) {});
}

// A real scenario (SQLite file, key store, signer, note files) whose API is
// the scripted double; notes are issued through the emission workflow.
class NotaDetalheControllerTest : public ::testing::Test
{
protected:
    // The chooser is installed for the whole process because the controller is not given one; the
    // destructor takes it out again.
    NotaDetalheControllerTest() { FileChooser::setPlatform(chooser); }
    ~NotaDetalheControllerTest() override
    {
        // The order matters: controllers go first so that they start nothing new, then running
        // tasks are awaited, since they may still use objects owned by the scenario, which is
        // destroyed after this body.
        controllers.clear();
        esperarTarefas();
        FileChooser::setPlatform(nullptr);
    }

    // Issues a note with an authorised answer and returns its id, or 0 if none came back. With
    // retention the input also carries a rate: 500 is 5,00%, on the same scale where 250 is shown
    // as "2,50%".
    qint64 emitir(bool issRetido = false)
    {
        // The answer has to be scripted before emitir runs, because the workflow asks the API
        // during the call.
        c.api->roteiroEmissao({RespostaEmissao::autorizada(amostra("nfsephp_nfse-signed-homolog_v1.00.xml"),
                                                           kChave, QStringLiteral("2"))});
        EmissaoInput in = c.entrada();
        in.issRetido = issRetido;
        if (issRetido)
            in.aliquotaIssEscalada = 500;
        const EmissaoOutput out = c.emissao.emitir(in);
        EXPECT_TRUE(out.sucesso) << out.erros.join(QLatin1Char('\n')).toStdString();
        return out.notaId.value_or(0);
    }

    // Writes the row directly and skips the workflows, so a note can have any status, even 9,
    // which has no name. No XML or PDF is created for it. Callers give each note its own number.
    qint64 guardar(qint64 status, qint64 numero)
    {
        NotasCompanion n = NotasCompanion::insert(c.empresaId, 2, QStringLiteral("2026-11"), c.tomadorId,
                                                  QStringLiteral("Consultoria"), QStringLiteral("115021000"),
                                                  QStringLiteral("010101"), 10000);
        n.numeroDps = numero;
        n.status = status;
        return c.notas.inserir(n);
    }

    // Loads the note and waits until it is there. The reference stays valid when later calls grow
    // the vector, because the vector holds pointers and the controllers themselves do not move.
    NotaDetalheController& abrir(qint64 id)
    {
        controllers.push_back(
            std::make_shared<NotaDetalheController>(emprestado(c.notas), emprestado(c.cancelamento),
                                                    emprestado(c.arquivos), emprestado(c.atividades), id));
        NotaDetalheController& d = *controllers.back();
        d.carregar();
        EXPECT_TRUE(pronto(d));
        return d;
    }

    // False when a busy flag is still set at the end of the wait. An action must already have
    // raised its flag by the time this is called, or the wait would end at once.
    static bool pronto(NotaDetalheController& d)
    {
        const bool ok = waitUntil([&] {
            return !d.carregando.get() && !d.cancelando.get() && d.arquivoOcupado.get().isEmpty() &&
                   !d.substituindo.get() && !d.excluindo.get();
        });
        // A cleared flag does not mean that all is done: remaining tasks are awaited and the
        // events they posted are delivered, so signals and reloaded values are in place for the
        // checks.
        esperarTarefas();
        QCoreApplication::processEvents();
        return ok;
    }

    // Members are destroyed in reverse order, so the controllers go before the scenario they
    // borrow from, and the scenario before the chooser.
    std::shared_ptr<QueuedFileChooser> chooser = std::make_shared<QueuedFileChooser>();
    CenarioWorkflow c{std::make_shared<SefinApiFake>()};
    std::vector<std::shared_ptr<NotaDetalheController>> controllers;
};

} // namespace

TEST_F(NotaDetalheControllerTest, TheActionsFollowTheStatusAlone)
{
    // rotulo is the label expected on screen; the three flags say which actions the status must
    // allow.
    struct Caso
    {
        qint64 status;
        const char* rotulo;
        bool cancelar, substituir, editar;
    };
    // No status allows more than one of the three actions, and Enviando, Substituida and the
    // unknown 9 allow none.
    const Caso casos[] = {
        {NotaStatus::Rascunho, "Rascunho", false, false, true},
        {NotaStatus::Enviando, "Enviando", false, false, false},
        {NotaStatus::Autorizada, "Autorizada", true, false, false},
        {NotaStatus::Rejeitada, "Rejeitada", false, false, true},
        {NotaStatus::Cancelada, "Cancelada", false, true, false},
        {NotaStatus::Substituida, "Substituída", false, false, false},
        {9, "Desconhecido", false, false, false},
    };
    // Raised before each insert, so the 14 notes, seven statuses in two environments, take the
    // numbers 11 to 24.
    qint64 numero = 10;
    for (const Caso& caso : casos) {
        for (qint64 ambiente : {1, 2}) {
            const qint64 id = guardar(caso.status, ++numero);
            // guardar has no parameter for ambiente, so it is set by SQL, and before abrir,
            // because the controller reads the row when it loads.
            c.db.customStatement(QStringLiteral("UPDATE notas SET ambiente = ? WHERE id = ?"),
                                 {ambiente, id});
            NotaDetalheController& d = abrir(id);
            SCOPED_TRACE(std::string(caso.rotulo) + " ambiente " + std::to_string(ambiente));
            EXPECT_EQ(d.statusLabel(), QString::fromUtf8(caso.rotulo));
            EXPECT_EQ(d.podeCancelar(), caso.cancelar);
            EXPECT_EQ(d.podeSubstituir(), caso.substituir);
            EXPECT_EQ(d.podeEditar(), caso.editar);
        }
    }
    // An id without a row is not an error: there is no note, the label is empty and no message is
    // shown.
    NotaDetalheController& nenhuma = abrir(999999);
    EXPECT_FALSE(nenhuma.nota.get().has_value());
    EXPECT_EQ(nenhuma.statusLabel(), QString());
    EXPECT_EQ(nenhuma.erro.get(), QString());
}

TEST_F(NotaDetalheControllerTest, RetentionFiguresArePreviewsUntilTheNoteIsFinal)
{
    Nota n;
    n.competencia = QStringLiteral("2026-11");
    n.valorCentavos = 100000;
    n.descricaoServico = QStringLiteral("Consultoria");
    n.codigoNbs = QStringLiteral("115021000");
    n.issRetido = true;
    // The figures agree with each other: 2,50% of 100000 centavos is 2500, shown as 1.000,00 and
    // 25,00.
    n.baseIssCentavos = 100000;
    n.aliquotaIssEscalada = 250;
    n.issRetidoCentavos = 2500;
    // valorLiquidoCentavos absent: "Não disponível"
    const QString nbsp = QStringLiteral("\u00A0");
    // Joins label and value into one text per row, so label, value and row order are compared
    // together.
    auto valores = [](const QList<LinhaDoCard>& linhas) {
        QStringList v;
        for (const auto& l : linhas)
            v << l.rotulo + QStringLiteral(" = ") + l.valor;
        return v;
    };

    n.status = NotaStatus::Rascunho;
    // Starts at the fifth row, where the place of service stands; the four before it are not under
    // test. In a draft the figures are labelled as previews and the retention only as requested.
    EXPECT_EQ(valores(NotaDetalheController::linhasDaNota(n)).mid(4),
              (QStringList{QStringLiteral("Local da prestação (IBGE) = Não registrado nesta nota"),
                           QStringLiteral("Retenção de ISS = Retenção solicitada"),
                           QStringLiteral("Base do ISS (prévia) = R$") + nbsp + QStringLiteral("1.000,00"),
                           QStringLiteral("Alíquota do ISS (prévia) = 2,50%"),
                           QStringLiteral("ISS retido (prévia) = R$") + nbsp + QStringLiteral("25,00"),
                           QStringLiteral("Valor líquido (prévia) = Não disponível")}));

    // In these three statuses the figures lose "(prévia)" and the retention becomes a fact. The
    // place row is the same as before, so the comparison starts one row later.
    for (qint64 final : {NotaStatus::Autorizada, NotaStatus::Cancelada, NotaStatus::Substituida}) {
        n.status = final;
        n.chaveAcesso = kChave;
        n.emitidaEm = QDateTime(QDate(2026, 12, 3), QTime(9, 0));
        NfseIdentificacao id;
        id.numeroNfse = QStringLiteral("17");
        id.dhProc = QDateTime::fromString(QStringLiteral("2026-12-03T09:51:59-03:00"), Qt::ISODate);
        // The NFS-e number and processing time come from the second argument and not from the
        // note; the draft call above passed none and had no such rows.
        const QStringList linhas = valores(NotaDetalheController::linhasDaNota(n, id));
        EXPECT_EQ(
            linhas.mid(5),
            (QStringList{QStringLiteral("Retenção de ISS = Retido pelo tomador"),
                         QStringLiteral("Base do ISS = R$") + nbsp + QStringLiteral("1.000,00"),
                         QStringLiteral("Alíquota do ISS = 2,50%"),
                         QStringLiteral("ISS retido = R$") + nbsp + QStringLiteral("25,00"),
                         QStringLiteral("Valor líquido = Não disponível"),
                         QStringLiteral("Chave de acesso = ") + kChave,
                         QStringLiteral("Número da NFS-e = 17"), QStringLiteral("Emitida em = 03/12/2026"),
                         QStringLiteral("Processada em = 03/12/2026 09:51:59")}))
            << final;
    }

    // Copied after the loop, so it still has the last final status, the key and the emission date;
    // these are reset to make it a draft again.
    Nota semRetencao = n;
    semRetencao.status = NotaStatus::Rascunho;
    semRetencao.issRetido = false;
    semRetencao.chaveAcesso.reset();
    semRetencao.emitidaEm.reset();
    semRetencao.codigoMunicipioIbgePrestacao = QStringLiteral("3304557");
    semRetencao.observacoes = QStringLiteral("Pedido 12");
    // Base, rate and retained amount are still set in the note, yet their rows are gone: issRetido
    // decides, not the presence of figures. The net value also drops "(prévia)" although the note
    // is a draft.
    EXPECT_EQ(valores(NotaDetalheController::linhasDaNota(semRetencao)).mid(4),
              (QStringList{QStringLiteral("Local da prestação (IBGE) = 3304557"),
                           QStringLiteral("Retenção de ISS = ISS não retido"),
                           QStringLiteral("Valor líquido = R$") + nbsp + QStringLiteral("1.000,00"),
                           QStringLiteral("Observações = Pedido 12")}))
        << "without a net value the note's value stands for it";
    // The field has three states: true, false and absent. An absent value must not be shown as
    // "not retained".
    semRetencao.issRetido.reset();
    EXPECT_EQ(valores(NotaDetalheController::linhasDaNota(semRetencao)).at(5),
              QStringLiteral("Retenção de ISS = Não registrado nesta nota"));
}

TEST_F(NotaDetalheControllerTest, AnIssuedNoteShowsItsClientAndTheNumberInsideItsNfse)
{
    NotaDetalheController& d = abrir(emitir(true));
    ASSERT_TRUE(d.tomador.get());
    // The identification is awaited separately because it comes from the NFS-e document and not
    // from the note's row.
    ASSERT_TRUE(waitUntil([&] { return d.identificacao.get().numeroNfse.has_value(); }));
    EXPECT_EQ(d.identificacao.get().numeroNfse, QStringLiteral("2")) << "nNFSe of the returned document";
    const auto tomador = NotaDetalheController::linhasDoTomador(*d.tomador.get());
    EXPECT_EQ(tomador.at(1).rotulo, QStringLiteral("CNPJ"));
    // The card shows the document number with its punctuation, and the label CNPJ is picked to go
    // with it.
    EXPECT_EQ(tomador.at(1).valor, QStringLiteral("11.222.333/0001-81"));
    EXPECT_EQ(tomador.at(2).valor, QStringLiteral("Avenida Rio Branco, 156"));
    EXPECT_EQ(tomador.at(4).valor, QStringLiteral("3304557 - RJ"));
    EXPECT_EQ(tomador.last(),
              (LinhaDoCard{QStringLiteral("E-mail"), QStringLiteral("financeiro@cliente.com.br")}));
}

TEST_F(NotaDetalheControllerTest, CancellingAsksForAReasonThenShowsTheWorkflowsAnswer)
{
    const qint64 id = emitir();
    NotaDetalheController& d = abrir(id);

    // Optional, so that "not answered yet" differs from the answer false; it is reset before each
    // further attempt.
    std::optional<bool> resposta;
    d.cancelar(QString(), [&](bool ok) { resposta = ok; });
    // Checked without waiting: an empty reason is refused inside the call, before any background
    // work starts.
    EXPECT_EQ(resposta, false);
    EXPECT_EQ(d.erro.get(), QStringLiteral("Informe o motivo do cancelamento."));
    EXPECT_TRUE(c.api->cancelamentosRecebidos().isEmpty()) << "the workflow was not called";

    resposta.reset();
    c.api->roteiroCancelamento(
        {RespostaCancelamento::recusada({SefinErro{QStringLiteral("E1"), QStringLiteral("Primeira")},
                                         SefinErro{QStringLiteral("E2"), QStringLiteral("Segunda")}})});
    d.cancelar(kMotivo, [&](bool ok) { resposta = ok; });
    // The flag is already up when cancelar returns, so the screen can block a second click and
    // pronto has something to wait for.
    EXPECT_TRUE(d.cancelando.get());
    ASSERT_TRUE(pronto(d));
    EXPECT_EQ(resposta, false);
    // Two errors were scripted, so the joined message must contain a line break.
    EXPECT_TRUE(d.erro.get().contains(QLatin1Char('\n')))
        << "one message per line: " << d.erro.get().toStdString();
    // Read from the database: a refused cancellation leaves the note authorised, which also lets
    // the next attempt go ahead.
    EXPECT_EQ(c.nota(id).status, NotaStatus::Autorizada);

    resposta.reset();
    c.api->roteiroCancelamento({RespostaCancelamento::aceita()});
    d.cancelar(kMotivo, [&](bool ok) { resposta = ok; });
    ASSERT_TRUE(pronto(d));
    EXPECT_EQ(resposta, true);
    // The message of the refused attempt must be gone after a successful one.
    EXPECT_EQ(d.erro.get(), QString());
    EXPECT_EQ(d.nota.get()->status, NotaStatus::Cancelada) << "loaded again";
    EXPECT_TRUE(d.podeSubstituir());

    // Connected before the action, or the signal could be missed. Replacing is tried only now
    // because it needs a cancelled note.
    QSignalSpy substituida(&d, &NotaDetalheController::substituida);
    d.substituir();
    ASSERT_TRUE(pronto(d));
    ASSERT_EQ(substituida.count(), 1);
    // The signal's first argument is the id of the new note, a draft that points back to the
    // cancelled one.
    const Nota nova = c.nota(substituida.at(0).at(0).toLongLong());
    EXPECT_EQ(nova.status, NotaStatus::Rascunho);
    EXPECT_EQ(nova.notaOriginalId, id);
}

TEST_F(NotaDetalheControllerTest, APdfThatWentMissingIsDrawnAgainRecordedAndOffered)
{
    const qint64 id = emitir();
    const Nota antes = c.nota(id);
    ASSERT_TRUE(antes.danfsePdfPath);
    ASSERT_TRUE(QFile::remove(*antes.danfsePdfPath));
    // Both the file and its recorded path are removed, and before abrir, so the controller loads a
    // note that knows of no PDF.
    c.db.customStatement(QStringLiteral("UPDATE notas SET danfse_pdf_path = NULL WHERE id = ?"), {id});
    NotaDetalheController& d = abrir(id);

    const QString destino = c.pasta.file(QStringLiteral("copia.pdf"));
    chooser->setNextFileName(destino);
    d.baixarPdf();
    // Names the file being fetched, not just that something is busy; it is empty again once the
    // work ends.
    EXPECT_EQ(d.arquivoOcupado.get(), NotaDetalheController::arquivoPdf);
    ASSERT_TRUE(pronto(d));
    EXPECT_EQ(d.erro.get(), QString());
    ASSERT_TRUE(QFile::exists(destino));
    QFile copia(destino);
    ASSERT_TRUE(copia.open(QIODevice::ReadOnly));
    EXPECT_TRUE(copia.read(5).startsWith("%PDF-"));
    const Nota depois = c.nota(id);
    ASSERT_TRUE(depois.danfsePdfPath);
    // The path of the new PDF was written back to the row, so the next request finds it without
    // drawing.
    EXPECT_TRUE(QFile::exists(*depois.danfsePdfPath));
    // The note held by the controller is compared with the row, which shows that the screen does
    // not keep the old empty path.
    EXPECT_EQ(d.nota.get()->danfsePdfPath, depois.danfsePdfPath) << "the note was loaded again";

    // The XML cannot be drawn again: its absence is the screen's message.
    QFile::remove(*depois.xmlNfsePath);
    d.baixarXml();
    ASSERT_TRUE(pronto(d));
    EXPECT_EQ(d.erro.get(), QStringLiteral("XML da nota indisponível."));
    // Nor can a PDF without the NFS-e it is drawn from.
    QFile::remove(*depois.danfsePdfPath);
    // Both files are gone by now: without the XML removed earlier the PDF has no source, so the
    // message differs from the XML one.
    d.baixarPdf();
    ASSERT_TRUE(pronto(d));
    EXPECT_EQ(d.erro.get(), QStringLiteral("DANFSE indisponível. Tente novamente em instantes."));
    EXPECT_EQ(chooser->pendingAnswers(), 0);
    // Only the first download opened a panel. The two failures stop before it, so the user is not
    // asked where to save a file that does not exist.
    EXPECT_EQ(chooser->requests().size(), 1);
}

TEST_F(NotaDetalheControllerTest, DeletingADraftRemovesItsRowAndLogsIt)
{
    // A rejected note can be deleted just as a draft can; the log text below has to name this
    // status.
    const qint64 id = guardar(NotaStatus::Rejeitada, 5);
    NotaDetalheController& d = abrir(id);
    // Connected before excluir, so the single emission cannot be missed.
    QSignalSpy excluida(&d, &NotaDetalheController::excluida);
    std::optional<bool> resposta;
    d.excluir([&](bool ok) { resposta = ok; });
    ASSERT_TRUE(pronto(d));
    EXPECT_EQ(resposta, true);
    EXPECT_EQ(excluida.count(), 1);
    EXPECT_FALSE(c.notas.obterPorId(id));
    ASSERT_FALSE(c.atividadesRegistradas().isEmpty());
    const QString esperado = QStringLiteral("Nota #") + QString::number(id) + QStringLiteral(" excluída (status Rejeitada).");
    // The entry is written with the id and status label the note had, though its row no longer
    // exists.
    EXPECT_EQ(c.atividadesRegistradas().last().detalhe, esperado);
}
