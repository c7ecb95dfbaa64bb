#!/usr/bin/python3
"""Where the CPU time of each save's command went, by process and by step, from a profile that
`bench/guardar.py --perfil FILE` took: the samples of each process inside each run's command
window (FILE.json), each put in the first step whose marks appear in its call chain, read from
the innermost frame out. Prints the median over the runs of each step's CPU ms.

    bench/perfil_informe.py FILE [--lado guardar]
"""

import argparse
import collections
import json
import statistics
import subprocess

# (process, step, marks): a sample belongs to the first step one of whose marks names a frame of
# its chain. The shell's code has no frame pointers, so a chain often ends at the first frame of
# ours or of a library; the kernel's frames and the leaf tell the steps apart then.
PASOS = (
    ("ui", "parse of the arguments", ("analizar_json", "tramos_largos", "fin_de_llano", "ConstructorValor",
                                      "sax_parse", "argumentos_sellados", "lexer")),
    ("ui", "Base64 check", ("comprobar_base64", "fin_de_grupos", "bloque_del_alfabeto", "examinar_final",
                            ")::analizar (")),
    ("ui", "decoding", ("decodificar_grupos", "decodificar_base64")),
    ("ui", "write of the file", ("escribir_todo", "guardar_archivo_libre", "ksys_write", "generic_perform_write")),
    ("ui", "the body into memory (read into fresh pages, or mapped)",
     ("leer_cuerpo_sellado", "texto_vacio", "__x64_sys_pread64", "do_huge_pmd_anonymous_page", "__memset",
      "__mm_populate", "populate_vma_page_range", "__x64_sys_mmap", "shmem_fault", "filemap_map_pages")),
    ("ui", "copy of a text out of the body", ("poner_texto", "leer_texto", "__memmove")),
    ("ui", "letting the body go (unmap, free, the memory file's pages)",
     ("munmap", "unmap_page_range", "shmem_evict_inode", "shmem_undo_range", "free_pages", "release_pages")),
    ("ui", "waiting, the loop, the rest", ()),
    ("web", "the page's string to UTF-8", ("JSStringGetUTF8CString", "WTF::Unicode::convert")),
    ("web", "into the memory file (write, or faults on its mapping)",
     ("archivo_sellado", "shmem_file_write_iter", "shmem_fault", "__x64_sys_ftruncate", "memfd", "ksys_write")),
    ("web", "fresh anonymous pages (zeroed)", ("do_huge_pmd_anonymous_page", "do_anonymous_page", "clear_page")),
    ("web", "the engine's own (JSON.stringify, messages, the rest)", ()),
)


def muestras(archivo):
    """(pid, seconds, chain text) of every sample."""
    salida = subprocess.run(["perf", "script", "-i", archivo, "-F", "pid,time,ip,sym,dso"], capture_output=True,
                            text=True, check=True).stdout
    actual = None
    for linea in salida.splitlines():
        if not linea.strip():
            if actual:
                yield actual
            actual = None
        elif actual is None:
            campos = linea.split()
            actual = [int(campos[0]), float(campos[1].rstrip(":")), ""]
        else:
            actual[2] += linea + "\n"
    if actual:
        yield actual


def paso(proceso, cadena):
    ultimo = None
    for suyo, nombre, marcas in PASOS:
        if suyo == proceso:
            ultimo = nombre
            if any(marca in cadena for marca in marcas):
                return nombre
    return ultimo


def main():
    argumentos = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    argumentos.add_argument("archivo")
    argumentos.add_argument("--lado", default="guardar")
    argumentos.add_argument("--frecuencia", type=float, default=997)
    opciones = argumentos.parse_args()
    with open(opciones.archivo + ".json") as archivo:
        datos = json.load(archivo)
    corridas = [c for c in datos["corridas"] if c["hacer"] == opciones.lado]
    de_pid = {datos["procesos"]["ui"]: "ui", **{pid: "web" for pid in datos["procesos"]["web"]}}
    cuentas = [collections.Counter() for _ in corridas]
    for pid, instante, cadena in muestras(opciones.archivo):
        proceso = de_pid.get(pid)
        if proceso is None:
            continue
        for k, corrida in enumerate(corridas):
            if corrida["desde"] <= instante <= corrida["hasta"]:
                cuentas[k][(proceso, paso(proceso, cadena))] += 1
    ms = 1000 / opciones.frecuencia
    print(f"CPU ms inside each `{opciones.lado}` command (median of {len(corridas)} runs; "
          f"command wall times {[round((c['hasta'] - c['desde']) * 1000) for c in corridas]} ms)")
    claves = [(p, n) for p, n, _ in PASOS]
    for proceso in ("ui", "web"):
        total = statistics.median(sum(v for (p, _), v in c.items() if p == proceso) * ms for c in cuentas)
        print(f"  {proceso}: {total:.0f} ms")
        for clave in claves:
            if clave[0] == proceso:
                print(f"    {clave[1]}: {statistics.median(c[clave] * ms for c in cuentas):.0f} ms")


if __name__ == "__main__":
    main()
