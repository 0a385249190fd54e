#!/usr/bin/env python3
"""Turns the CSV extracts of the official NFS-e annexes into the JSON tables
the program ships in assets/tabelas/.

    python3 tools/tabelas-oficiais/converter.py [TABLES_DIR] [OUTPUT_DIR]

TABLES_DIR defaults to ../shared/reference/tables beside the repository and
OUTPUT_DIR to assets/tabelas of the repository. The output is deterministic, so
running it again over the same extracts leaves git with nothing to commit.

municipios.json is an object from 7-digit code to name; nbs.json and
ctribnac.json are arrays of {"codigo", "descricao"}. Each file names its
official source: municipios.json under the key "_fonte" (never a 7-digit code),
the arrays in a "fonte" member of their first element (readers ignore members
other than "codigo" and "descricao").
"""

import csv
import json
import re
import sys
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]

MUNICIPIOS_CSV = "municipios_ibge_snnfse_anexoA_20251210.csv"
LOCALIDADES_CSV = "localidades_gerais_snnfse_anexoA_20251210.csv"
NBS_CSV = "nbs_v2.0_anexoB_v1.01_20260122.csv"
CTRIBNAC_CSV = "lista_servico_nacional_cTribNac_anexoB_v1.01_20260122.csv"

FONTE_ANEXO_A = ("Sistema Nacional NFS-e, Anexo A - Municípios IBGE e Países ISO2 "
                 "(anexo_a-municipio_ibge-paises_iso2-v1-00-snnfse-20251210.xlsx), "
                 "planilhas TAB.MUN_IBGE e TAB.LOC.GERAL, versão 1.00 de 2025-12-10")
FONTE_ANEXO_B_NBS = ("Sistema Nacional NFS-e, Anexo B - NBS 2.0 e Lista de Serviços Nacional "
                     "(anexo_b-nbs2-lista_servico_nacional-snnfse-v1-01-20260122.xlsx), "
                     "planilha LISTA.NBS_v2.0, versão 1.01 de 2026-01-22; "
                     "só os códigos de 9 dígitos com descrição")
FONTE_ANEXO_B_CTRIBNAC = ("Sistema Nacional NFS-e, Anexo B - NBS 2.0 e Lista de Serviços Nacional "
                          "(anexo_b-nbs2-lista_servico_nacional-snnfse-v1-01-20260122.xlsx), "
                          "planilha LISTA.SERV.NAC., versão 1.01 de 2026-01-22; "
                          "só os desdobros nacionais (código de 6 dígitos)")


def ler_csv(pasta, nome):
    with open(pasta / nome, encoding="utf-8", newline="") as f:
        return list(csv.DictReader(f))


def limpar(texto):
    return re.sub(r"\s+", " ", texto).strip()


def exigir(condicao, mensagem):
    if not condicao:
        sys.exit("converter.py: " + mensagem)


def municipios(pasta):
    tabela = {"_fonte": FONTE_ANEXO_A}
    linhas = ler_csv(pasta, MUNICIPIOS_CSV)
    for linha in linhas:
        codigo = linha["codigo_ibge"].strip()
        exigir(re.fullmatch(r"[0-9]{7}", codigo), f"código IBGE inválido: {codigo!r}")
        exigir(codigo not in tabela, f"código IBGE repetido: {codigo}")
        tabela[codigo] = limpar(linha["nome_municipio"])
    exigir(len(linhas) == 5570, f"esperados 5570 municípios, lidos {len(linhas)}")
    # Locations outside any municipality (territorial waters) that the layout accepts.
    for linha in ler_csv(pasta, LOCALIDADES_CSV):
        codigo = linha["codigo"].strip()
        exigir(re.fullmatch(r"[0-9]{7}", codigo) and codigo not in tabela, f"localidade inválida: {codigo!r}")
        tabela[codigo] = limpar(linha["localidade"])
    return tabela


def lista(linhas, fonte):
    itens = [{"codigo": codigo, "descricao": descricao} for codigo, descricao in linhas]
    codigos = [i["codigo"] for i in itens]
    exigir(len(set(codigos)) == len(codigos), "código repetido")
    itens[0] = {**itens[0], "fonte": fonte}
    return itens


def nbs(pasta):
    linhas = []
    for linha in ler_csv(pasta, NBS_CSV):
        codigo, descricao = linha["cNBS9"].strip(), limpar(linha["descricao"])
        if not codigo:
            continue  # headings (fewer than 9 digits) cannot be used in cNBS
        exigir(re.fullmatch(r"[0-9]{9}", codigo), f"NBS inválido: {codigo!r}")
        if not descricao:
            continue  # 9.9999.99.99 is a placeholder without a description
        linhas.append((codigo, descricao))
    return lista(linhas, FONTE_ANEXO_B_NBS)


def ctribnac(pasta):
    linhas = []
    for linha in ler_csv(pasta, CTRIBNAC_CSV):
        codigo = linha["cTribNac"].strip()
        if not codigo:
            continue  # item and subitem headings
        exigir(re.fullmatch(r"[0-9]{6}", codigo), f"cTribNac inválido: {codigo!r}")
        exigir(codigo == linha["item"] + linha["subitem"] + linha["desdobro"], f"cTribNac incoerente: {codigo}")
        linhas.append((codigo, limpar(linha["descricao"])))
    return lista(linhas, FONTE_ANEXO_B_CTRIBNAC)


def escrever(caminho, dados):
    if isinstance(dados, list):
        corpo = "[\n" + ",\n".join(json.dumps(i, ensure_ascii=False) for i in dados) + "\n]\n"
    else:
        corpo = "{\n" + ",\n".join(
            f"{json.dumps(k, ensure_ascii=False)}: {json.dumps(v, ensure_ascii=False)}" for k, v in dados.items()
        ) + "\n}\n"
    json.loads(corpo)
    caminho.write_text(corpo, encoding="utf-8")
    print(f"{caminho}: {len(dados)} entradas")


def main():
    pasta = Path(sys.argv[1]) if len(sys.argv) > 1 else REPO.parent / "shared" / "reference" / "tables"
    saida = Path(sys.argv[2]) if len(sys.argv) > 2 else REPO / "assets" / "tabelas"
    saida.mkdir(parents=True, exist_ok=True)
    escrever(saida / "municipios.json", municipios(pasta))
    escrever(saida / "nbs.json", nbs(pasta))
    escrever(saida / "ctribnac.json", ctribnac(pasta))


if __name__ == "__main__":
    main()
