#!/usr/bin/python3
"""firmware-descriptor.py against descriptors in the forms Debian's ovmf
installs and the build writes: what each boots as, and the descriptors the
rig must refuse rather than boot the wrong image or store."""
import json
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TOOL = os.path.join(HERE, "firmware-descriptor.py")


def descriptor(code, mode="split", vars_=None, machines=("pc-q35-*",), features=(), fmt="raw"):
    mapping = {"device": "flash", "mode": mode, "executable": {"filename": code, "format": fmt}}
    if vars_:
        mapping["nvram-template"] = {"filename": vars_, "format": "raw"}
    return {"interface-types": ["uefi"], "mapping": mapping,
            "targets": [{"architecture": "x86_64", "machines": list(machines)}],
            "features": list(features), "tags": []}


class FirmwareDescriptor(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.code = os.path.join(self.dir.name, "CODE.fd")
        self.vars = os.path.join(self.dir.name, "VARS.fd")
        for path in (self.code, self.vars):
            open(path, "wb").close()

    def tearDown(self):
        self.dir.cleanup()

    def run_tool(self, content, code=None, machine=None):
        path = os.path.join(self.dir.name, "CODE.fd.json")
        with open(path, "w") as f:
            f.write(content if isinstance(content, str) else json.dumps(content))
        args = [sys.executable, TOOL, path, code or self.code] + ([machine] if machine else [])
        done = subprocess.run(args, capture_output=True, text=True)
        settings = dict(line.split("=", 1) for line in done.stdout.splitlines())
        return done.returncode, settings, done.stderr

    def test_boots_as_described(self):
        smm_flash = "-global driver=cfi.pflash01,property=secure,value=on"
        cases = [
            # (descriptor arguments, machine asked for, expected settings)
            (dict(vars_="V", machines=("pc-i440fx-*", "pc-q35-*"), features=("acpi-s3",)), None,
             {"OVMF_UNIFIED": "0", "OVMF_MACHINE": "q35", "OVMF_QEMU_OPTIONS": ""}),
            (dict(vars_="V", machines=("pc-i440fx-*",), features=("acpi-s3",)), None,
             {"OVMF_MACHINE": "pc", "OVMF_QEMU_OPTIONS": ""}),
            (dict(vars_="V", features=("acpi-s3", "requires-smm", "secure-boot")), None,
             {"OVMF_MACHINE": "q35,smm=on", "OVMF_QEMU_OPTIONS": smm_flash}),
            (dict(vars_="V", features=("requires-smm", "secure-boot")), None,
             {"OVMF_MACHINE": "q35,smm=on", "OVMF_QEMU_OPTIONS": smm_flash + " -global ICH9-LPC.disable_s3=1"}),
            (dict(vars_="V", machines=("pc-i440fx-*", "pc-q35-*")), "pc",
             {"OVMF_MACHINE": "pc", "OVMF_QEMU_OPTIONS": "-global PIIX4_PM.disable_s3=1"}),
            (dict(mode="combined", features=("acpi-s3",)), None,
             {"OVMF_UNIFIED": "1", "OVMF_MACHINE": "q35"}),
        ]
        for args, machine, want in cases:
            if args.get("vars_") == "V":
                args = dict(args, vars_=self.vars)
            with self.subTest(args=args, machine=machine):
                rc, got, err = self.run_tool(descriptor(self.code, **args), machine=machine)
                self.assertEqual(rc, 0, err)
                for key, value in want.items():
                    self.assertEqual(got.get(key), value, key)
                self.assertEqual(got.get("OVMF_VARS_TEMPLATE"), args.get("vars_"))

    def test_refused(self):
        other = os.path.join(self.dir.name, "OTHER.fd")
        open(other, "wb").close()
        cases = [
            ("another image's", descriptor(other, vars_=self.vars), "describes"),
            ("a relative path", descriptor("CODE.fd", vars_=self.vars), "not an absolute path"),
            ("qcow2 flash", descriptor(self.code, vars_=self.vars, fmt="qcow2"), "only raw"),
            ("split without a store", descriptor(self.code), "no mapping.nvram-template"),
            ("stateless", descriptor(self.code, mode="stateless"), "split or combined"),
            ("an ARM machine", descriptor(self.code, vars_=self.vars, machines=("virt-*",)), "no x86_64 target"),
            ("not JSON", "{ mapping", ""),
        ]
        for name, content, words in cases:
            with self.subTest(name):
                rc, got, err = self.run_tool(content)
                self.assertEqual(rc, 2)
                self.assertEqual(got, {})
                self.assertIn(words, err)
                self.assertEqual(len(err.splitlines()), 1, err)

    def test_debian_descriptors_read(self):
        # Debian's own descriptors, where this machine has them: each names
        # an image that exists and boots as its features say.
        folder = "/usr/share/qemu/firmware"
        names = sorted(n for n in os.listdir(folder) if n.endswith(".json")) if os.path.isdir(folder) else []
        if not names:
            self.skipTest("no QEMU firmware descriptors installed")
        for name in names:
            with self.subTest(name):
                with open(os.path.join(folder, name)) as f:
                    content = json.load(f)
                code = content["mapping"]["executable"]["filename"]
                rc, got, err = self.run_tool(content, code=code)
                self.assertEqual(rc, 0, err)
                self.assertEqual(got["OVMF_MACHINE"].endswith(",smm=on"), "requires-smm" in content["features"])


if __name__ == "__main__":
    unittest.main()
