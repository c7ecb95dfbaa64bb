"""Downloads in the real window: where they land and under which name, the finished line of the
log, and the file manager asked to show what succeeded and nothing else."""

import os
import re
import threading
import urllib.parse

import arnes
from arnes import PruebaE2E, Respuesta, esperar

ADJUNTO = 'attachment; filename="..informe final.pdf.."'
NOMBRE_SEGURO = "informe final.pdf"


def archivo(cuerpo):
    return Respuesta(cuerpo, tipo="application/octet-stream", cabeceras={"Content-Disposition": ADJUNTO})


def pagina_que_descarga(*direcciones, en_marcos=False):
    """A page that, once loaded, starts each download: in the window itself, or each in a frame."""
    if en_marcos:
        accion = "".join(f'document.body.appendChild(Object.assign(document.createElement("iframe"), '
                         f'{{ src: "{d}" }}));' for d in direcciones)
    else:
        (direccion,) = direcciones
        accion = f'location.href = "{direccion}";'
    # Each beat goes to the server and, through the shell, to the log, where it stands after
    # every line that the shell wrote before it.
    return ("<!doctype html><meta charset='utf-8'><body><script>"
            'const id = Math.random().toString(36).slice(2);'
            'setInterval(() => { fetch("/latido?id=" + id);'
            ' window.__CASCARON__.invocar("registrar", { mensaje: "latido " + id }); }, 150);'
            f'onload = () => fetch("/listo?id=" + id).then(() => {{ {accion} }});'
            "</script></body>")


class PruebaDescargas(PruebaE2E):
    def lineas_terminada(self):
        mensajes = (re.sub(r"^\+ *[0-9.]+s ", "", l) for l in self.lineas_log())
        return [m for m in mensajes if m.startswith("descarga terminada")]

    def esperar_terminadas(self, cuantas):
        return esperar(lambda: len(self.lineas_terminada()) >= cuantas and self.lineas_terminada(),
                       mensaje=f"no se anotaron {cuantas} descargas terminadas")

    def esperar_latido_tras(self, linea):
        """Waits for a beat of the page logged after `linea`: whatever the shell logged in the
        same turn as that line is in the log by then."""
        def despues():
            lineas = self.lineas_log()
            return any("web: latido " in l for l in lineas[lineas.index(linea) + 1:])

        esperar(despues, mensaje="la página no latió en el registro tras la línea")

    def rutas_mostradas(self):
        llamadas = self.falsos.elementos_mostrados()
        self.assertTrue(all(l["metodo"] == "ShowItems" and len(l["uris"]) == 1 for l in llamadas), llamadas)
        return [urllib.parse.unquote(urllib.parse.urlsplit(l["uris"][0]).path) for l in llamadas]

    def existente(self, nombre, contenido=b"ya estaba"):
        ruta = os.path.join(self.entorno.descargas, nombre)
        with open(ruta, "wb") as salida:
            salida.write(contenido)
        return ruta

    def leer(self, nombre):
        with open(os.path.join(self.entorno.descargas, nombre), "rb") as entrada:
            return entrada.read()

    def test_una_descarga_llega_a_descargas_con_nombre_seguro_y_libre_y_se_muestra(self):
        self.existente(NOMBRE_SEGURO)
        app = self.entrar_en_app({"/": pagina_que_descarga("/archivo"), "/archivo": archivo(b"contenido nuevo")})
        ruta = os.path.join(self.entorno.descargas, "informe final (2).pdf")

        self.assertEqual(self.esperar_terminadas(1), [f'descarga terminada ok=true Some("{ruta}")'])
        self.assertEqual(self.leer("informe final (2).pdf"), b"contenido nuevo")
        self.assertEqual(self.leer(NOMBRE_SEGURO), b"ya estaba")
        self.assertEqual(esperar(self.rutas_mostradas, mensaje="no se pidió mostrar el archivo"), [ruta])
        self.sigue_en_su_sitio(app)

    def test_dos_descargas_del_mismo_nombre_a_la_vez_no_comparten_archivo(self):
        self.existente(NOMBRE_SEGURO)
        # Both are held until both were asked for, so each name is chosen before either body exists.
        ambas = threading.Barrier(2, timeout=15)

        def retenida(peticion):
            ambas.wait()
            return archivo(b"cuerpo " + peticion.objetivo.rsplit("=", 1)[1].encode())

        self.entrar_en_app({"/": pagina_que_descarga("/archivo?n=1", "/archivo?n=2", en_marcos=True),
                            "/archivo": retenida})
        lineas = self.esperar_terminadas(2)
        nombres = ["informe final (2).pdf", "informe final (3).pdf"]
        rutas = [os.path.join(self.entorno.descargas, n) for n in nombres]
        self.assertCountEqual(lineas, [f'descarga terminada ok=true Some("{r}")' for r in rutas])
        self.assertCountEqual([self.leer(n) for n in nombres], [b"cuerpo 1", b"cuerpo 2"])
        self.assertEqual(self.leer(NOMBRE_SEGURO), b"ya estaba")
        self.assertCountEqual(esperar(lambda: len(self.rutas_mostradas()) >= 2 and self.rutas_mostradas(),
                                      mensaje="no se pidió mostrar los dos archivos"), rutas)

    def test_una_descarga_cortada_se_anota_fallida_y_no_se_muestra(self):
        # The length announced is ten times what comes before the connection closes.
        cortada = arnes.descarga_cortada("cortado.bin", enviados=10000)
        app = self.entrar_en_app({"/": pagina_que_descarga("/cortado"), "/cortado": cortada})
        (linea,) = self.esperar_terminadas(1)
        self.assertTrue(linea.startswith("descarga terminada ok=false "), linea)
        # The engine reports the end twice ("failed", then "finished"): one line only.
        self.esperar_latido_tras(next(l for l in self.lineas_log() if l.endswith(linea)))
        self.assertEqual(self.lineas_terminada(), [linea])
        self.assertEqual(self.falsos.elementos_mostrados(), [])
        # Nothing half-written is left under the name the user would open; the engine's own file
        # of the bytes received goes as it gives the download up.
        esperar(lambda: not os.listdir(self.entorno.descargas),
                mensaje=f"queda algo de la descarga cortada: {os.listdir(self.entorno.descargas)}")
        self.sigue_en_su_sitio(app)


if __name__ == "__main__":
    import unittest

    unittest.main()
