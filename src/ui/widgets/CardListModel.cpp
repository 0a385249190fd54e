#include "ui/widgets/CardListModel.h"

#include <QSet>
#include <algorithm>
#include <optional>
#include <utility>

CardListModel::CardListModel(QObject* parent) : QAbstractListModel(parent) {}

int CardListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_linhas.size());
}

QVariant CardListModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const CardLinha& linha = m_linhas.at(index.row());
    auto opcional = [](const std::optional<QString>& texto) { return texto ? QVariant(*texto) : QVariant(); };
    switch (role) {
    case Qt::DisplayRole:
        return linha.titulo;
    case Qt::AccessibleTextRole:
        return linha.acessivel.isEmpty() ? linha.titulo : linha.acessivel;
    case IdRole:
        return linha.id;
    case IconeRole:
        return linha.icone;
    case CorIconeRole:
        return linha.corIcone;
    case LinhasRole:
        return linha.linhas;
    case DetalheRole:
        return opcional(linha.detalhe);
    case TextoFinalRole:
        return opcional(linha.textoFinal);
    case ChipTextoRole:
        return linha.chip ? QVariant(linha.chip->texto) : QVariant();
    case ChipFundoRole:
        return linha.chip ? QVariant(linha.chip->fundo) : QVariant();
    case ChipCorRole:
        return linha.chip ? QVariant(linha.chip->cor) : QVariant();
    case SelecionadaRole:
        return linha.selecionada;
    case AcoesRole:
        return QVariant::fromValue(linha.acoes);
    case DicaMenuRole:
        return opcional(linha.dicaMenu);
    default:
        return {};
    }
}

QHash<int, QByteArray> CardListModel::roleNames() const
{
    QHash<int, QByteArray> nomes = QAbstractListModel::roleNames();
    nomes.insert({{IdRole, "id"},
                  {IconeRole, "icone"},
                  {CorIconeRole, "corIcone"},
                  {LinhasRole, "linhas"},
                  {DetalheRole, "detalhe"},
                  {TextoFinalRole, "textoFinal"},
                  {ChipTextoRole, "chipTexto"},
                  {ChipFundoRole, "chipFundo"},
                  {ChipCorRole, "chipCor"},
                  {SelecionadaRole, "selecionada"},
                  {AcoesRole, "acoes"},
                  {DicaMenuRole, "dicaMenu"}});
    return nomes;
}

int CardListModel::linhaDoId(qint64 id) const
{
    for (int i = 0; i < m_linhas.size(); ++i) {
        if (m_linhas.at(i).id == id)
            return i;
    }
    return -1;
}

void CardListModel::substituir(QList<CardLinha> novas, bool haMais)
{
    // A page on its way continues the old list, not this one.
    m_pedidoPendente = 0;
    m_haMais = haMais;

    if (m_linhas.isEmpty() || novas.isEmpty()) {
        if (!m_linhas.isEmpty()) {
            beginRemoveRows({}, 0, int(m_linhas.size()) - 1);
            m_linhas.clear();
            endRemoveRows();
        } else if (!novas.isEmpty()) {
            beginInsertRows({}, 0, int(novas.size()) - 1);
            m_linhas = std::move(novas);
            endInsertRows();
        }
        return;
    }
    // The usual reload: the same rows in the same order, a few changed.
    const bool mesmasLinhas = novas.size() == m_linhas.size() &&
                              std::equal(novas.cbegin(), novas.cend(), m_linhas.cbegin(),
                                         [](const CardLinha& a, const CardLinha& b) { return a.id == b.id; });
    if (mesmasLinhas) {
        _ordenarEInserir(novas);
        return;
    }
    QSet<qint64> antigos;
    antigos.reserve(m_linhas.size());
    for (const CardLinha& linha : std::as_const(m_linhas))
        antigos.insert(linha.id);
    const bool mesmaLista =
        std::any_of(novas.cbegin(), novas.cend(), [&](const CardLinha& l) { return antigos.contains(l.id); });
    if (!mesmaLista) {
        // Nothing to keep a place in: cheaper for the view than removing
        // every row and inserting every row.
        beginResetModel();
        m_linhas = std::move(novas);
        endResetModel();
        return;
    }
    _removerAusentes(novas);
    _ordenarEInserir(novas);
}

void CardListModel::_removerAusentes(const QList<CardLinha>& novas)
{
    QSet<qint64> ficam;
    ficam.reserve(novas.size());
    for (const CardLinha& linha : novas)
        ficam.insert(linha.id);
    // From the end, a run of leaving rows at a time: the rows before a run
    // keep their numbers while it goes.
    for (int fim = int(m_linhas.size()) - 1; fim >= 0;) {
        if (ficam.contains(m_linhas.at(fim).id)) {
            --fim;
            continue;
        }
        int inicio = fim;
        while (inicio > 0 && !ficam.contains(m_linhas.at(inicio - 1).id))
            --inicio;
        beginRemoveRows({}, inicio, fim);
        m_linhas.remove(inicio, fim - inicio + 1);
        endRemoveRows();
        fim = inicio - 1;
    }
}

void CardListModel::_ordenarEInserir(QList<CardLinha>& novas)
{
    // The ids of the old list, gathered at the first row out of place (never,
    // in the usual reload), before any row is inserted.
    std::optional<QSet<qint64>> presentes;
    auto ehNova = [&](qsizetype k) {
        if (!presentes) {
            presentes.emplace();
            presentes->reserve(m_linhas.size());
            for (const CardLinha& linha : std::as_const(m_linhas))
                presentes->insert(linha.id);
        }
        return !presentes->contains(novas.at(k).id);
    };

    // Rows before `i` are final. Each step settles row `i`: the same row
    // (changed or not), a row moved up from further down, or a run of new
    // rows. Moves and insertions only ever happen at `i`, so the numbers of
    // the changed rows noted so far stay right.
    QList<int> alteradas;
    int i = 0;
    while (i < novas.size()) {
        const qint64 id = novas.at(i).id;
        if (i < m_linhas.size() && m_linhas.at(i).id == id) {
            if (!(m_linhas.at(i) == novas.at(i))) {
                m_linhas[i] = std::move(novas[i]);
                alteradas.append(i);
            }
            ++i;
            continue;
        }
        int origem = -1;
        if (!ehNova(i)) {
            for (int j = i + 1; j < m_linhas.size(); ++j) {
                if (m_linhas.at(j).id == id) {
                    origem = j;
                    break;
                }
            }
        }
        if (origem > i) {
            beginMoveRows({}, origem, origem, {}, i);
            m_linhas.move(origem, i);
            endMoveRows();
            continue; // row `i` is compared on the next pass
        }
        // A run of new rows (or an id repeated in `novas`, taken as new).
        int fim = i;
        while (fim + 1 < novas.size() && ehNova(fim + 1))
            ++fim;
        beginInsertRows({}, i, fim);
        m_linhas = m_linhas.mid(0, i) + novas.mid(i, fim - i + 1) + m_linhas.mid(i);
        endInsertRows();
        i = fim + 1;
    }
    // Left over only when the old list repeated an id.
    if (m_linhas.size() > novas.size()) {
        beginRemoveRows({}, int(novas.size()), int(m_linhas.size()) - 1);
        m_linhas.resize(novas.size());
        endRemoveRows();
    }
    _avisarAlteradas(alteradas);
}

void CardListModel::_avisarAlteradas(const QList<int>& alteradas)
{
    for (qsizetype k = 0; k < alteradas.size();) {
        qsizetype fim = k;
        while (fim + 1 < alteradas.size() && alteradas.at(fim + 1) == alteradas.at(fim) + 1)
            ++fim;
        Q_EMIT dataChanged(index(alteradas.at(k)), index(alteradas.at(fim)));
        k = fim + 1;
    }
}

void CardListModel::setCarregadorDePagina(CarregadorDePagina carregador)
{
    m_carregador = std::move(carregador);
}

bool CardListModel::canFetchMore(const QModelIndex& parent) const
{
    return !parent.isValid() && m_haMais && m_carregador && m_pedidoPendente == 0;
}

void CardListModel::fetchMore(const QModelIndex& parent)
{
    if (!canFetchMore(parent))
        return;
    m_pedidoPendente = ++m_ultimoPedido;
    // The loader may answer at once, from inside this call.
    m_carregador(m_pedidoPendente);
}

void CardListModel::acrescentarPagina(int pedido, QList<CardLinha> linhas, bool haMais)
{
    if (pedido == 0 || pedido != m_pedidoPendente)
        return;
    m_pedidoPendente = 0;
    m_haMais = haMais;
    if (linhas.isEmpty())
        return;
    const int inicio = int(m_linhas.size());
    beginInsertRows({}, inicio, inicio + int(linhas.size()) - 1);
    m_linhas.append(std::move(linhas));
    endInsertRows();
}

void CardListModel::paginaFalhou(int pedido)
{
    if (pedido == 0 || pedido != m_pedidoPendente)
        return;
    m_pedidoPendente = 0;
    // Asking again at once would fail again in a loop as long as the end of
    // the list is in sight.
    m_haMais = false;
}
