#!/usr/bin/python3
"""A web process extension that hands the body to the UI process as a memory file's descriptor.

Candidate channel for large command bodies, against the page-side path in the same run (see
bench/banco_pagina.py). The extension (bench/extension/canal_banco.cpp) puts a function into the
page's world of each top-frame document; it writes the JSON text into a memory file and sends the
descriptor with a user message to the webview, whose end in bench_canales reads the file and
parses it. "extension" hands over the text as a string; "extension_bytes" as the UTF-8 bytes of a
Uint8Array from TextEncoder, which the extension reads in place.

    bench/canal_extension.py [--mib 64] [--corridas 5]
"""

import banco_pagina

LADOS = """
  extension: async (texto) => {
    const cuerpo = JSON.stringify({ nombre: NOMBRE, base64: texto });
    const armado = Date.now();
    const respuesta = await new Promise((resolver) => window.__bancoCanal(cuerpo, (json) => resolver(JSON.parse(json))));
    return { armado, ...respuesta };
  },
  extension_bytes: async (texto) => {
    const cuerpo = new TextEncoder().encode(JSON.stringify({ nombre: NOMBRE, base64: texto }));
    const armado = Date.now();
    const respuesta = await new Promise((resolver) => window.__bancoCanal(cuerpo, (json) => resolver(JSON.parse(json))));
    return { armado, ...respuesta };
  },
"""

if __name__ == "__main__":
    banco_pagina.medir_canales(__doc__, LADOS, ["extension", "extension_bytes"])
