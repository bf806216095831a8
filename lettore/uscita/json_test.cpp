#include "lettore/uscita/json.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <optional>
#include <string>

namespace lettore {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

Tempo istante(year_month_day giorno, nanoseconds ora) { return Tempo{sys_days{giorno}} + ora; }

// A reading with one printer that fills every kind of field, so that each omission rule, each
// value kind and the nesting of both forms show in one text.
Lettura letturaCompleta() {
  Lettura l;
  l.IDLettura = "0123456789abcdef0123456789abcdef";
  l.Lettore = "0.5.0";
  l.ID = "a1b2c3d4e5f6a7b8c9d0e1f2";
  l.PC = "UFFICIO-PC";
  l.Inizio = istante(2024y / 3 / 5, 8h + 120ms);
  l.Fine = istante(2024y / 3 / 5, 8h + 3s);
  l.Reti = std::vector<std::string>{"192.168.1.0/24"};

  Stampante s;
  s.IP = "192.168.1.20";
  s.MAC = "00:1B:A9:12:34:56";
  s.Marca = "Acme";
  s.Modello = "LP-200 <Pro> & Co";
  s.Nome = "stampante-2";
  s.OggettoSNMP = "1.3.6.1.4.1.2435.2.3.9.1";
  s.AccesaDa = "3 giorni, 4 ore";
  s.Colori = 4;
  s.Contatori.Totale = 0;
  s.Contatori.Colore = 12;
  s.Contatori.Fonte = "printer-mib";
  s.Contatori.Marcatori = {0, 150};
  s.Stato.Dispositivo = "in funzione";
  Consumabile toner;
  toner.Descrizione = "Toner Nero";
  toner.Tipo = "toner";
  toner.Colore = "nero";
  toner.Livello = -3;
  toner.Stato = "ok";
  s.Consumabili.push_back(toner);
  Allarme a;
  a.Dal = istante(2024y / 3 / 5, 7h + 59min + 58s);
  s.Allarmi.push_back(a);
  s.Display = {"Pronta"};
  Cassetto c;
  c.Nome = "Cassetto 1";
  c.Livello = 0;
  c.Massimo = 250;
  s.Cassetti.push_back(c);
  s.Grezzi["1.3.6.1.4.1.1602.1.11.1.9"] = std::int64_t{5};
  s.Grezzi["1.3.6.1.4.1.1602.1.11.1.10"] = std::string("abc");
  s.Errori = {"consumabili: timeout"};
  s.LettaIl = istante(2024y / 3 / 5, 8h + 1s + 500us);
  s.Durata = 1234;
  l.Stampanti = std::vector<Stampante>{s};
  return l;
}

TEST(Json, LetturaCompletaIndentata) {
  const char* atteso = R"({
  "formato": 1,
  "id_lettura": "0123456789abcdef0123456789abcdef",
  "lettore": "0.5.0",
  "id_lettore": "a1b2c3d4e5f6a7b8c9d0e1f2",
  "pc": "UFFICIO-PC",
  "inizio": "2024-03-05T08:00:00.12Z",
  "fine": "2024-03-05T08:00:03Z",
  "reti": [
    "192.168.1.0/24"
  ],
  "stampanti": [
    {
      "ip": "192.168.1.20",
      "mac": "00:1B:A9:12:34:56",
      "marca": "Acme",
      "modello": "LP-200 \u003cPro\u003e \u0026 Co",
      "nome": "stampante-2",
      "oggetto_snmp": "1.3.6.1.4.1.2435.2.3.9.1",
      "accesa_da": "3 giorni, 4 ore",
      "colori": 4,
      "contatori": {
        "totale": 0,
        "colore": 12,
        "fonte": "printer-mib",
        "marcatori": [
          0,
          150
        ]
      },
      "stato": {
        "dispositivo": "in funzione"
      },
      "consumabili": [
        {
          "descrizione": "Toner Nero",
          "tipo": "toner",
          "colore": "nero",
          "livello": -3,
          "stato": "ok"
        }
      ],
      "allarmi": [
        {
          "gravita": 0,
          "livello": 0,
          "gruppo": 0,
          "indice_gruppo": 0,
          "posizione": 0,
          "codice": 0,
          "dal": "2024-03-05T07:59:58Z"
        }
      ],
      "display": [
        "Pronta"
      ],
      "cassetti": [
        {
          "nome": "Cassetto 1",
          "livello": 0,
          "massimo": 250
        }
      ],
      "grezzi": {
        "1.3.6.1.4.1.1602.1.11.1.10": "abc",
        "1.3.6.1.4.1.1602.1.11.1.9": 5
      },
      "errori": [
        "consumabili: timeout"
      ],
      "letta_il": "2024-03-05T08:00:01.0005Z",
      "durata_ms": 1234
    }
  ]
})";
  EXPECT_EQ(jsonIndentato(letturaCompleta()), atteso);
}

TEST(Json, LetturaCompletaCompatta) {
  std::string atteso =
      R"({"formato":1,"id_lettura":"0123456789abcdef0123456789abcdef","lettore":"0.5.0",)"
      R"("id_lettore":"a1b2c3d4e5f6a7b8c9d0e1f2","pc":"UFFICIO-PC",)"
      R"("inizio":"2024-03-05T08:00:00.12Z","fine":"2024-03-05T08:00:03Z",)"
      R"("reti":["192.168.1.0/24"],"stampanti":[{"ip":"192.168.1.20","mac":"00:1B:A9:12:34:56",)"
      R"("marca":"Acme","modello":"LP-200 \u003cPro\u003e \u0026 Co","nome":"stampante-2",)"
      R"("oggetto_snmp":"1.3.6.1.4.1.2435.2.3.9.1","accesa_da":"3 giorni, 4 ore","colori":4,)"
      R"("contatori":{"totale":0,"colore":12,"fonte":"printer-mib","marcatori":[0,150]},)"
      R"("stato":{"dispositivo":"in funzione"},)"
      R"("consumabili":[{"descrizione":"Toner Nero","tipo":"toner","colore":"nero","livello":-3,)"
      R"("stato":"ok"}],"allarmi":[{"gravita":0,"livello":0,"gruppo":0,"indice_gruppo":0,)"
      R"("posizione":0,"codice":0,"dal":"2024-03-05T07:59:58Z"}],"display":["Pronta"],)"
      R"("cassetti":[{"nome":"Cassetto 1","livello":0,"massimo":250}],)"
      R"("grezzi":{"1.3.6.1.4.1.1602.1.11.1.10":"abc","1.3.6.1.4.1.1602.1.11.1.9":5},)"
      R"("errori":["consumabili: timeout"],"letta_il":"2024-03-05T08:00:01.0005Z",)"
      R"("durata_ms":1234}]})"
      "\n";
  EXPECT_EQ(jsonCompatto(letturaCompleta()), atteso);
}

// Nothing found, `leggi` mode: both lists absent (null), the customer left out, the identifier of
// the installation written even when empty.
TEST(Json, LetturaSenzaStampantiNeReti) {
  Lettura l;
  l.IDLettura = "ffffffffffffffffffffffffffffffff";
  l.Lettore = "0.5.0";
  l.Inizio = istante(1970y / 1 / 1, 0ns);
  l.Fine = istante(1970y / 1 / 1, 1ns);
  EXPECT_EQ(jsonIndentato(l), R"({
  "formato": 1,
  "id_lettura": "ffffffffffffffffffffffffffffffff",
  "lettore": "0.5.0",
  "id_lettore": "",
  "pc": "",
  "inizio": "1970-01-01T00:00:00Z",
  "fine": "1970-01-01T00:00:00.000000001Z",
  "reti": null,
  "stampanti": null
})");
  l.Reti.emplace();
  l.Stampanti.emplace();
  l.Cliente = "Rossi & Figli";
  EXPECT_EQ(jsonCompatto(l),
            R"({"formato":1,"id_lettura":"ffffffffffffffffffffffffffffffff","lettore":"0.5.0",)"
            R"("id_lettore":"","cliente":"Rossi \u0026 Figli","pc":"",)"
            R"("inizio":"1970-01-01T00:00:00Z","fine":"1970-01-01T00:00:00.000000001Z",)"
            R"("reti":[],"stampanti":[]})"
            "\n");
}

// A printer that gave nothing: nested records stay as objects, supplies as [], `fonte` as "".
TEST(Json, StampanteVuota) {
  Lettura l;
  Stampante s;
  s.IP = "10.0.0.1";
  l.Stampanti = std::vector<Stampante>{s};
  std::string testo = jsonCompatto(l);
  EXPECT_NE(testo.find(R"("stampanti":[{"ip":"10.0.0.1","colori":0,"contatori":{"fonte":""},)"
                       R"("stato":{},"consumabili":[],"letta_il":"1970-01-01T00:00:00Z",)"
                       R"("durata_ms":0}])"),
            std::string::npos)
      << testo;
  EXPECT_NE(jsonIndentato(l).find("      \"stato\": {},\n      \"consumabili\": [],\n"),
            std::string::npos);
}

TEST(Json, InteriEstremi) {
  Lettura l;
  Stampante s;
  s.Colori = std::numeric_limits<std::int64_t>::min();
  s.Durata = std::numeric_limits<std::int64_t>::max();
  l.Stampanti = std::vector<Stampante>{s};
  std::string testo = jsonCompatto(l);
  EXPECT_NE(testo.find("\"colori\":-9223372036854775808,"), std::string::npos) << testo;
  EXPECT_NE(testo.find("\"durata_ms\":9223372036854775807}"), std::string::npos) << testo;
}

TEST(Json, Escape) {
  struct Caso {
    const char* nome;
    std::string ingresso;
    std::string atteso;
  };
  const Caso casi[] = {
      {"vuoto", "", R"("")"},
      {"virgolette e barra", "a\"b\\c/", R"("a\"b\\c/")"},
      {"escape brevi", "\n\r\t\b\f", R"("\n\r\t\b\f")"},
      {"altri controlli", std::string("\x00\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001f\x7f\""},
      {"html", "<a href='x'>&amp;</a>", R"("\u003ca href='x'\u003e\u0026amp;\u003c/a\u003e")"},
      {"separatori", "a\u2028b\u2029c", R"("a\u2028b\u2029c")"},
      {"utf8 valido", "perché € 𝄞 \u07ff \U0010FFFF", "\"perché € 𝄞 \u07ff \U0010FFFF\""},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.nome);
    EXPECT_EQ(json::testo(c.ingresso), c.atteso);
  }
}

TEST(Json, UTF8NonValidoUnaSostituzionePerByte) {
  const std::string R = "\xEF\xBF\xBD";  // U+FFFD
  struct Caso {
    const char* nome;
    std::string ingresso;
    std::string atteso;
  };
  const Caso casi[] = {
      {"latin-1", "caff\xE8 pi\xF9", "caff" + R + " pi" + R},
      {"continuazione isolata", "a\x80\xBF" "b", "a" + R + R + "b"},
      {"C0 e C1 sempre lunghi", "\xC0\xAF\xC1\xBF", R + R + R + R},
      {"tre byte troppo lunghi", "\xE0\x80\xAF", R + R + R},
      {"quattro byte troppo lunghi", "\xF0\x80\x80\xAF", R + R + R + R},
      {"surrogato", "\xED\xA0\x80", R + R + R},
      {"oltre U+10FFFF", "\xF4\x90\x80\x80", R + R + R + R},
      {"F5 e oltre", "\xF5\x80\x80\x80\xFF", R + R + R + R + R},
      {"tronca a fine testo", "ok\xE2\x82", "ok" + R + R},
      {"tronca prima di ascii", "\xE2\x82" "A\xF0\x9F\x98" "B", R + R + "A" + R + R + R + "B"},
      {"valido dopo non valido", "\xFF\xE2\x82\xAC", R + "\xE2\x82\xAC"},
      {"limiti validi", "\xED\x9F\xBF\xEE\x80\x80\xF4\x8F\xBF\xBF",
       "\xED\x9F\xBF\xEE\x80\x80\xF4\x8F\xBF\xBF"},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.nome);
    EXPECT_EQ(json::testo(c.ingresso), "\"" + c.atteso + "\"");
  }
}

TEST(Json, Tempi) {
  struct Caso {
    const char* nome;
    Tempo t;
    const char* atteso;
  };
  const Caso casi[] = {
      {"epoca", Tempo{}, "1970-01-01T00:00:00Z"},
      {"frazione 0.12", istante(2024y / 3 / 5, 8h + 120ms), "2024-03-05T08:00:00.12Z"},
      {"nove cifre", istante(2024y / 12 / 31, 23h + 59min + 59s + 999999999ns),
       "2024-12-31T23:59:59.999999999Z"},
      {"un nanosecondo", Tempo{1ns}, "1970-01-01T00:00:00.000000001Z"},
      {"29 febbraio", istante(2000y / 2 / 29, 12h + 30min + 5s + 100us),
       "2000-02-29T12:30:05.0001Z"},
      {"prima del 1970, secondo intero", Tempo{-1s}, "1969-12-31T23:59:59Z"},
      {"prima del 1970, frazione", Tempo{-1ns}, "1969-12-31T23:59:59.999999999Z"},
      {"prima del 1970, mezzo secondo", Tempo{-1500ms}, "1969-12-31T23:59:58.5Z"},
      {"minimo", Tempo{nanoseconds::min()}, "1677-09-21T00:12:43.145224192Z"},
      {"massimo", Tempo{nanoseconds::max()}, "2262-04-11T23:47:16.854775807Z"},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.nome);
    EXPECT_EQ(json::tempo(c.t), c.atteso);
  }
}

// The reader at the ends of the years it takes: outside them nanoseconds since 1970 would
// overflow (a deadline in 2927 did), or a minus sign would pass for a digit.
TEST(Json, LetturaTempiAiConfini) {
  struct Caso {
    const char* testo;
    std::optional<Tempo> atteso;
  };
  const Caso casi[] = {
      {"1970-01-01T00:00:00Z", Tempo{}},
      {"1969-12-31T23:59:59Z", std::nullopt},
      {"1969-12-31T23:59:59.999999999Z", std::nullopt},
      {"2200-12-31T23:59:59.999999999Z",
       istante(2200y / 12 / 31, 23h + 59min + 59s + 999999999ns)},
      {"2200-12-31T23:59:60Z", istante(2201y / 1 / 1, 0s)},
      {"2201-01-01T00:00:00Z", std::nullopt},
      {"2927-01-18T18:22:20Z", std::nullopt},
      {"9999-12-31T23:59:59Z", std::nullopt},
      {"1677-09-21T00:12:44Z", std::nullopt},
      {"0000-01-01T00:00:00Z", std::nullopt},
      {"-001-01-01T00:00:00Z", std::nullopt},
      {"-999-12-31T23:59:59Z", std::nullopt},
      {"+999-12-31T23:59:59Z", std::nullopt},
      {"2024-01-01T-1:00:00Z", std::nullopt},
      {"2024-01-01T00:-1:00Z", std::nullopt},
      {"2024-01-01T00:00:-1Z", std::nullopt},
      {"2024-01-01T00:00:00.-5Z", std::nullopt},
      {"2024-02-29T12:30:05.0001Z", istante(2024y / 2 / 29, 12h + 30min + 5s + 100us)},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.testo);
    EXPECT_EQ(json::leggiTempo(c.testo), c.atteso);
  }
}

// The writer on its own: nesting, empty containers, booleans and unsigned numbers, which the
// reading record does not use but the configuration does.
TEST(Json, ScrittoreAnnidato) {
  for (bool indentato : {true, false}) {
    SCOPED_TRACE(indentato ? "indentato" : "compatto");
    json::Scrittore s(indentato);
    s.apriOggetto();
    s.chiave("a");
    s.apriLista();
    s.apriLista();
    s.chiudiLista();
    s.apriOggetto();
    s.chiudiOggetto();
    s.booleano(true);
    s.naturale(18446744073709551615u);
    s.chiudiLista();
    s.chiave("b");
    s.booleano(false);
    s.chiudiOggetto();
    EXPECT_EQ(std::move(s).fine(),
              indentato ? "{\n  \"a\": [\n    [],\n    {},\n    true,\n    18446744073709551615\n"
                          "  ],\n  \"b\": false\n}"
                        : "{\"a\":[[],{},true,18446744073709551615],\"b\":false}\n");
  }
}

}  // namespace
}  // namespace lettore
