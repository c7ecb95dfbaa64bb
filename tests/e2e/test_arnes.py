"""Self-test of the end-to-end harness: its display, bus, fakes, URL handler and HTTPS server,
each checked through the kind of client the shell is, and one start of the shell itself."""

import os
import shutil
import signal
import ssl
import struct
import subprocess
import tempfile
import unittest
import urllib.error
import urllib.parse
import urllib.request

import arnes
from arnes import Gio, GLib, PruebaE2E, PruebaE2ESinBus, Respuesta

# A small GTK window that prints the name of every key it receives.
VENTANA = """
import gi
gi.require_version("Gtk", "3.0")
from gi.repository import Gtk, Gdk
v = Gtk.Window(title="Ventana de prueba ñ")
v.set_default_size(320, 240)
v.connect("key-press-event", lambda w, e: print("tecla", Gdk.keyval_name(e.keyval), flush=True))
v.connect("destroy", Gtk.main_quit)
v.show_all()
Gtk.main()
"""

# Hands each argument to the desktop's default handler, as the shell's layer does through GIO.
ABRIR = """
import sys
from gi.repository import Gio, GLib
print(GLib.get_user_special_dir(GLib.UserDirectory.DIRECTORY_DOWNLOAD), flush=True)
for direccion in sys.argv[1:]:
    Gio.AppInfo.launch_default_for_uri(direccion, None)
"""


class PruebaArnes(PruebaE2E):
    def test_ventana_geometria_teclas_y_captura(self):
        ventana = self.iniciar([arnes.PYTHON, "-c", VENTANA], nombre="ventana")
        ident = self.esperar_ventana("Ventana de prueba ñ")
        self.assertEqual(self.ventanas("Ventana de prueba ñ"), [ident])
        self.assertEqual(self.ventanas("Ventana de prueba"), [], "the name must match whole")
        geometria = self.geometria(ident)
        self.assertEqual((geometria["ancho"], geometria["alto"]), (320, 240))

        self.enviar_teclas("a", "Return", ventana=ident)
        ventana.esperar_linea("tecla Return", flujo="stdout")
        self.assertEqual(ventana.lineas("stdout")[:2], ["tecla a", "tecla Return"])

        with open(self.captura(), "rb") as png:
            cabecera = png.read(24)
        self.assertEqual(cabecera[:8], b"\x89PNG\r\n\x1a\n")
        self.assertEqual(struct.unpack(">II", cabecera[16:24]), (1600, 1200))

        self.assertEqual(ventana.detener(), -signal.SIGTERM)

    def test_un_proceso_que_ignora_sigterm_acaba_con_sigkill(self):
        terco = self.iniciar([arnes.PYTHON, "-c", "import signal, sys, time\n"
                              "signal.signal(signal.SIGTERM, signal.SIG_IGN)\n"
                              "print('listo', file=sys.stderr, flush=True)\ntime.sleep(60)"])
        terco.esperar_linea("listo")
        self.assertIsNone(terco.codigo)
        self.assertEqual(terco.detener(gracia=0.5), -signal.SIGKILL)

    def test_los_huerfanos_vuelven_al_arnes_y_se_terminan(self):
        padre = self.iniciar(["/bin/sh", "-c", "sleep 300 & echo $! >&2"])
        huerfano = int(padre.esperar_linea(""))
        self.assertEqual(padre.esperar_fin(), 0)
        arnes.esperar(lambda: huerfano in arnes._hijos_de(os.getpid()), mensaje="el huérfano no volvió al arnés")
        self._terminar_huerfanos()
        self.assertFalse(os.path.exists(f"/proc/{huerfano}"))

    def test_el_manejador_recibe_cada_direccion_como_un_argumento_y_descargas_sale_de_user_dirs(self):
        direcciones = ["https://ejemplo.invalid/a b?c=$(id)&d='e'", "http://", "mailto:ana@ejemplo.invalid?subject=Hola",
                       "tel:+34 600 000 000"]
        hecho = subprocess.run([arnes.PYTHON, "-c", ABRIR, *direcciones], env=self.variables(), capture_output=True,
                               text=True, timeout=30)
        self.assertEqual(hecho.returncode, 0, hecho.stderr)
        self.assertEqual(hecho.stdout.strip(), self.entorno.descargas)
        self.assertCountEqual(self.esperar_abiertos(len(direcciones)), [[d] for d in direcciones])
        self.assertEqual(os.stat(self.entorno.runtime).st_mode & 0o777, 0o700)

    def test_los_falsos_registran_las_llamadas_y_emiten_la_accion(self):
        bus = Gio.DBusConnection.new_for_address_sync(
            self.bus.direccion,
            Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
        self.addCleanup(bus.close_sync, None)
        acciones = []
        bus.signal_subscribe("org.freedesktop.Notifications", "org.freedesktop.Notifications", "ActionInvoked",
                             "/org/freedesktop/Notifications", None, Gio.DBusSignalFlags.NONE,
                             lambda *a: acciones.append(a[5].unpack()))

        def llamar(nombre, ruta, interfaz, metodo, parametros, respuesta):
            return bus.call_sync(nombre, ruta, interfaz, metodo, parametros, GLib.VariantType(respuesta),
                                 Gio.DBusCallFlags.NONE, 5000, None).unpack()

        parametros = GLib.Variant("(susssasa{sv}i)", ("Morvela Lite", 0, "", "Título", "Cuerpo <b>", ["default", "Abrir"],
                                                      {"urgency": GLib.Variant("y", 1)}, -1))
        (ident,) = llamar("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                          "org.freedesktop.Notifications", "Notify", parametros, "(u)")
        self.assertEqual(self.falsos.notificaciones(), [{
            "id": ident, "app_name": "Morvela Lite", "replaces_id": 0, "app_icon": "", "summary": "Título",
            "body": "Cuerpo <b>", "actions": ["default", "Abrir"], "hints": {"urgency": 1}, "expire_timeout": -1}])

        self.falsos.emitir_accion(ident, "default")
        contexto = GLib.MainContext.default()
        arnes.esperar(lambda: contexto.iteration(False) or acciones, mensaje="ActionInvoked no llegó")
        self.assertEqual(acciones, [(ident, "default")])

        llamar("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
               "ShowItems", GLib.Variant("(ass)", (["file:///tmp/a%20b.txt"], "")), "()")
        self.assertEqual(self.falsos.elementos_mostrados(),
                         [{"metodo": "ShowItems", "uris": ["file:///tmp/a%20b.txt"], "startup_id": ""}])

    def test_el_servidor_https_responde_con_el_certificado_de_prueba(self):
        servidor = self.servir_app(lambda p: Respuesta(f"{p.metodo} {p.objetivo}", tipo="text/plain"))
        servidor.fijar("/", "<p>hola</p>")
        confianza = ssl.create_default_context(cafile=os.path.join(arnes.DIR_PKI, "raiz.pem"))

        def pedir(ruta, datos=None):
            with urllib.request.urlopen(arnes.ORIGEN_APP + ruta, data=datos, context=confianza, timeout=10) as r:
                return r.status, r.read().decode()

        self.assertEqual(pedir("/"), (200, "<p>hola</p>"))
        self.assertEqual(pedir("/otra?x=1", b"{}"), (200, "POST /otra?x=1"))
        self.assertEqual(servidor.peticiones_a("/otra")[0].cuerpo, b"{}")
        servidor.manejador = None
        with self.assertRaises(urllib.error.HTTPError) as error:
            pedir("/nada")
        self.assertEqual(error.exception.code, 404)

        # While it serves, the port lock is held: nobody else binds the compiled-in ports.
        libre = subprocess.run(["flock", "-n", arnes.CERROJO_PUERTOS, "true"], timeout=arnes.PLAZO)
        self.assertNotEqual(libre.returncode, 0)
        with open(arnes.CERROJO_PUERTOS, encoding="utf-8") as cerrojo:
            self.assertTrue(cerrojo.read().startswith(f"PID {os.getpid()}: "))

    def test_un_cerrojo_tomado_por_otro_falla_en_su_plazo_y_nombra_a_quien_lo_tiene(self):
        ruta = os.path.join(self.entorno.base, "puertos.lock")
        with open(ruta, "w", encoding="utf-8") as cerrojo:
            cerrojo.write("PID 4242: otra copia\n")
        # flock(1) holds the lock for as long as its command runs, and says so once it has it; -o
        # keeps the lock from the command, so that ending flock releases it.
        otro = self.iniciar(["flock", "-o", ruta, "sh", "-c", "echo tomado >&2; exec sleep 300"])
        otro.esperar_linea("tomado")
        with self.assertRaises(AssertionError) as error:
            arnes._tomar_cerrojo(ruta, 0.5)
        texto = str(error.exception)
        self.assertIn(f"{ruta} sigue tomado tras 0.5 s", texto)
        self.assertIn("PID 4242: otra copia", texto)
        self.assertIn("-DMORVELA_PUERTO_APP=", texto)

        otro.detener()
        fd = arnes._tomar_cerrojo(ruta, arnes.PLAZO)
        self.addCleanup(os.close, fd)
        with open(ruta, encoding="utf-8") as cerrojo:
            self.assertTrue(cerrojo.read().startswith(f"PID {os.getpid()}: "))


class PruebaCerrojo(unittest.TestCase):
    """Where the ports' lock is, and how it is opened: the same file for every checkout on the machine."""

    def test_el_cerrojo_es_uno_en_la_maquina_con_o_sin_carpeta_de_ejecucion(self):
        ruta = "import arnes; print(arnes.CERROJO_PUERTOS)"
        vistas = set()
        for caso, cambios in (("con carpeta de ejecución", {"XDG_RUNTIME_DIR": tempfile.mkdtemp()}),
                              ("sin carpeta de ejecución", {"XDG_RUNTIME_DIR": None}),
                              ("otra carpeta de construcción", {"XDG_RUNTIME_DIR": None,
                                                                "MORVELA_DIR_CONSTRUCCION": "/nada"})):
            with self.subTest(caso):
                entorno = {k: v for k, v in os.environ.items() if k not in cambios}
                entorno.update({k: v for k, v in cambios.items() if v is not None})
                hecho = subprocess.run([arnes.PYTHON, "-c", ruta], env=entorno, cwd=arnes.AQUI, capture_output=True,
                                       text=True, timeout=arnes.PLAZO)
                self.assertEqual(hecho.returncode, 0, hecho.stderr)
                vistas.add(hecho.stdout.strip())
        self.assertEqual(vistas, {arnes.CERROJO_PUERTOS})
        self.assertIn(os.path.dirname(arnes.CERROJO_PUERTOS), ("/run/lock", "/tmp"))
        self.assertEqual(os.path.basename(arnes.CERROJO_PUERTOS), "morvela-puertos-%d-%d.lock" % (
            urllib.parse.urlsplit(arnes.ORIGEN_APP).port, urllib.parse.urlsplit(arnes.ORIGEN_DESCARGAS).port))

    def test_no_sigue_un_enlace_y_crea_un_archivo_legible_solo_escribible_por_su_dueno(self):
        carpeta = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, carpeta)
        enlace = os.path.join(carpeta, "enlace.lock")
        destino = os.path.join(carpeta, "destino")
        os.symlink(destino, enlace)
        with self.assertRaises(AssertionError) as error:
            arnes._tomar_cerrojo(enlace, 0.5)
        self.assertIn(enlace, str(error.exception))
        self.assertFalse(os.path.exists(destino), "the lock followed the link")

        nuevo = os.path.join(carpeta, "nuevo.lock")
        fd = arnes._tomar_cerrojo(nuevo, arnes.PLAZO)
        self.addCleanup(os.close, fd)
        self.assertEqual(os.stat(nuevo).st_mode & 0o777, 0o644)


class PruebaCascaron(PruebaE2E):
    def test_el_cascaron_arranca_muestra_su_ventana_y_se_detiene_con_sigterm(self):
        cascaron = self.iniciar_cascaron(log=True)
        self.esperar_ventana("Morvela Lite")
        self.assertEqual(len(self.ventanas("Morvela Lite")), 1)
        self.esperar_linea_log("Morvela Lite para Windows 1.0.0 iniciado")
        # The harness stops it by its PID, with SIGTERM and no need of SIGKILL; its window goes.
        self.assertEqual(cascaron.detener(), -signal.SIGTERM)
        arnes.esperar(lambda: not self.ventanas("Morvela Lite"), mensaje="la ventana del cascarón sigue")


class PruebaArnesSinBus(PruebaE2ESinBus):
    def test_no_hay_bus_de_sesion(self):
        self.assertIsNone(self.falsos)
        hecho = subprocess.run([arnes.PYTHON, "-c", "from gi.repository import Gio\n"
                                "Gio.bus_get_sync(Gio.BusType.SESSION, None)"],
                               env=self.variables(), capture_output=True, text=True, timeout=30)
        self.assertNotEqual(hecho.returncode, 0)


if __name__ == "__main__":
    unittest.main()
