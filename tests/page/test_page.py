#!/usr/bin/python3
"""The local page (fallback/) in the real WebKit engine.

Each case starts quillet_page_harness with a scenario: the bridge's scripted answers, the query
of the page and the user's actions. The harness prints what the page shows after the load and
after each action. Without a DISPLAY it starts its own Xvfb for the run.

    QUILLET_PAGE_HARNESS=... QUILLET_PAGE_ROOT=.../fallback python3 test_page.py
    ... python3 test_page.py StartTest     # one group of cases
    python3 test_page.py --screenshots DIR   # light and dark pictures of each screen
"""

import atexit
import html.parser
import json
import os
import pathlib
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from xvfb import start_xvfb  # noqa: E402

HARNESS = os.environ.get("QUILLET_PAGE_HARNESS", "")
ROOT = pathlib.Path(os.environ.get("QUILLET_PAGE_ROOT", pathlib.Path(__file__).parents[2] / "fallback"))

INTL = {"id": "intl", "url": "https://app.example.com"}
CN = {"id": "cn", "url": "https://cn.example.com"}

EN = {
    "loading-title": "Connecting\u2026",
    "picker-title": "Choose your region",
    "picker-sub": "Pick the data region of your QUILLET account.",
    "picker-go": "Continue",
    "offline-title": "Can't reach QUILLET",
    "offline-sub": "Check your network connection, then try again.",
    "retry": "Retry",
    "change-region": "Change region",
}
ZH = {
    "loading-title": "正在连接\u2026",
    "picker-title": "选择区域",
    "picker-sub": "请选择你的 QUILLET 账号所在的数据区域。",
    "picker-go": "继续",
    "offline-title": "无法连接 QUILLET",
    "offline-sub": "请检查网络连接后重试。",
    "retry": "重试",
    "change-region": "切换区域",
}

# The card of a damaged installation says it in both languages, whatever the language.
DAMAGED = {
    "damaged-title": "QUILLET is damaged",
    "damaged-sub": "Part of the program is missing. Reinstall QUILLET, then start it again.",
    "damaged-title-zh": "QUILLET 已损坏",
    "damaged-sub-zh": "程序的一部分缺失。请重新安装 QUILLET，然后再次启动。",
}
EN.update(DAMAGED)
ZH.update(DAMAGED)
# What every call fails with when the program cannot find its web extension.
BRIDGE_UNAVAILABLE = ("desktop bridge unavailable: the program's web extension did not load "
                      "(the installation is damaged)")


def shell_config(regions, region, zh=False, default_region=None):
    return {"regions": regions, "region": region, "default_region": default_region,
            "version": "1.0.0", "zh": zh}


def ok(value=None):
    return {"ok": value}


def err(text):
    return {"err": text}


def call(command, args=None):
    return {"command": command, "args": {} if args is None else args}


GET = call("get_shell_config")
PROBE = call("probe_workbench")
OPEN = call("open_workbench")

CLICK_RETRY = {"click": "#retry"}
CLICK_CHANGE = {"click": "#change-region"}
CLICK_GO = {"click": "#picker-go"}
ONLINE = {"online": True}


def advance(ms):
    """Moves the page's timer clock, which stands still otherwise."""
    return {"advance": ms}


RETRY_MIN_MS = 500


def click_region(n):
    return {"click": "#regions button:nth-child(%d)" % n}


class Harness:
    """One harness process per window setting (dark, size), fed one scenario per line."""

    running = {}

    @classmethod
    def run(cls, scenario, dark=False, width=1280, height=820):
        key = (dark, width, height)
        process = cls.running.get(key)
        if process is None:
            args = [HARNESS, str(ROOT), "--size", "%dx%d" % (width, height)] + (["--dark"] if dark else [])
            process = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
            cls.running[key] = process
        process.stdin.write(json.dumps(scenario) + "\n")
        process.stdin.flush()
        line = process.stdout.readline()
        if not line:
            del cls.running[key]
            process.stdin.close()
            process.stdout.close()
            raise AssertionError("harness ended (%s)" % process.wait())
        answer = json.loads(line)
        if "error" in answer:
            raise AssertionError("harness: " + answer["error"])
        return answer

    @classmethod
    def stop_all(cls):
        """Ends every harness: closing its input ends it, or else it is killed."""
        for process in cls.running.values():
            process.stdin.close()
            try:
                process.wait(10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
            process.stdout.close()
        cls.running.clear()


atexit.register(Harness.stop_all)


class PageCase(unittest.TestCase):
    def play(self, bridge, steps=(), query="", **window):
        """Runs a scenario; checks what must hold on every screen; returns the snapshots."""
        out = Harness.run(dict(bridge=bridge, steps=list(steps), query=query), **window)
        for snap in out["snapshots"]:
            self.assertEqual(len(snap["sections"]), 1, snap["sections"])
            self.assertEqual(snap["violations"], [])
            self.assertEqual(snap["globals_added"], [])
        return out["snapshots"]

    def assertScreen(self, snap, section):
        self.assertEqual(snap["sections"], [section])

    def regions(self, snap):
        return [(r["name"], r["description"], r["pressed"]) for r in snap["regions"]]


class DocumentTest(unittest.TestCase):
    """What the document is before the script has done anything."""

    class Parser(html.parser.HTMLParser):
        def __init__(self):
            super().__init__()
            self.elements = []
            self.open = []
            self.style_text = ""
            self.in_style = False

        def handle_starttag(self, tag, attrs):
            attrs = dict(attrs)
            self.elements.append((tag, attrs, list(self.open)))
            self.in_style = tag == "style"
            if tag not in ("meta", "link", "br", "img", "input"):
                self.open.append(tag)

        def handle_endtag(self, tag):
            self.in_style = False
            if self.open and self.open[-1] == tag:
                self.open.pop()

        def handle_data(self, data):
            if self.in_style:
                self.style_text += data

    def test_markup_is_allowed_by_the_policy(self):
        parser = self.Parser()
        parser.feed((ROOT / "index.html").read_text(encoding="utf-8"))
        tags = [tag for tag, _, _ in parser.elements]
        self.assertEqual(tags.count("style"), 1)
        style_attrs = next(attrs for tag, attrs, _ in parser.elements if tag == "style")
        self.assertNotIn("nonce", style_attrs)
        scripts = [attrs for tag, attrs, _ in parser.elements if tag == "script"]
        self.assertEqual(scripts, [{"src": "./app.js"}])
        self.assertEqual(parser.elements[-1][0], "script")
        self.assertEqual(parser.elements[-1][2], ["html", "body"])
        for tag, attrs, _ in parser.elements:
            self.assertNotIn("style", attrs, tag)
            self.assertEqual([a for a in attrs if a.startswith("on")], [], tag)

    def test_head(self):
        parser = self.Parser()
        parser.feed((ROOT / "index.html").read_text(encoding="utf-8"))
        metas = [attrs for tag, attrs, _ in parser.elements if tag == "meta"]
        self.assertIn({"charset": "UTF-8"}, metas)
        self.assertIn({"name": "viewport", "content": "width=device-width, initial-scale=1.0"}, metas)
        self.assertEqual(parser.elements[0], ("html", {"lang": "en"}, []))
        self.assertIn("[hidden] { display: none !important; }", parser.style_text)


class StartTest(PageCase):
    def test_before_any_answer(self):
        # get_shell_config never answers: the document alone, in English.
        snap, = self.play({})
        self.assertEqual(snap["sections"], ["loading"])
        self.assertEqual(sorted(snap["hidden"]), ["damaged", "offline", "picker"])
        self.assertEqual(snap["texts"], EN)
        self.assertEqual((snap["lang"], snap["title"]), ("en", "QUILLET"))
        self.assertTrue(snap["continue_disabled"])
        self.assertTrue(snap["change_region_hidden"])
        self.assertEqual(snap["regions"], [])
        self.assertEqual(snap["calls"], [GET])

    def test_one_region_goes_straight_to_probe_then_open(self):
        snap, = self.play({"get_shell_config": [ok(shell_config([INTL], "intl"))],
                           "probe_workbench": [ok()], "open_workbench": [ok()]})
        self.assertEqual(snap["calls"], [GET, PROBE, OPEN])
        self.assertScreen(snap, "loading")
        self.assertEqual(snap["regions"], [])

    def test_probe_under_way_shows_loading(self):
        snap, = self.play({"get_shell_config": [ok(shell_config([INTL, CN], "cn"))]})
        self.assertEqual(snap["calls"], [GET, PROBE])
        self.assertScreen(snap, "loading")

    def test_configuration_fails(self):
        snap, = self.play({"get_shell_config": [err("boom")]})
        self.assertScreen(snap, "offline")
        self.assertEqual(snap["texts"], EN)
        self.assertEqual(snap["lang"], "en")
        self.assertTrue(snap["change_region_hidden"])
        self.assertFalse(snap["change_region_displayed"])
        self.assertEqual(snap["calls"], [GET])

    def test_after_configuration_failed_retry_and_online_start_over(self):
        for trigger in (CLICK_RETRY, ONLINE):
            with self.subTest(trigger=trigger):
                _, again, = self.play(
                    {"get_shell_config": [err("boom"), ok(shell_config([INTL], "intl"))],
                     "probe_workbench": [ok()], "open_workbench": [ok()]}, [trigger])
                self.assertEqual(again["calls"], [GET, GET, PROBE, OPEN])
                self.assertScreen(again, "loading")

    def test_configuration_fails_again(self):
        _, _, again = self.play({"get_shell_config": [err("boom"), err("boom")]},
                                [CLICK_RETRY, advance(RETRY_MIN_MS)])
        self.assertScreen(again, "offline")
        self.assertTrue(again["change_region_hidden"])
        self.assertEqual(again["calls"], [GET, GET])

    def test_pick_query(self):
        # (query, regions, selected) -> picker shown?
        cases = [
            ("?pick=1", [INTL, CN], "cn", True),
            ("?pick=1", [INTL], "intl", False),
            ("?pick=true", [INTL, CN], "cn", False),
            ("?pick=01", [INTL, CN], "cn", False),
            ("?pick=", [INTL, CN], "cn", False),
            ("?x=1&pick=1", [INTL, CN], "intl", True),
            ("", [INTL, CN], "cn", False),
        ]
        for query, regions, region, picker in cases:
            with self.subTest(query=query, regions=len(regions)):
                snap, = self.play({"get_shell_config": [ok(shell_config(regions, region))]},
                                  query=query)
                if picker:
                    self.assertScreen(snap, "picker")
                    self.assertEqual(snap["calls"], [GET])
                    self.assertFalse(snap["continue_disabled"])
                    pressed = [r["pressed"] == "true" for r in snap["regions"]]
                    self.assertEqual(pressed, [r["id"] == region for r in regions])
                else:
                    self.assertScreen(snap, "loading")
                    self.assertEqual(snap["calls"], [GET, PROBE])


class PickerTest(PageCase):
    def test_stored_id_matching_no_region(self):
        # The shell answers region null when the stored id is not in its table.
        first, clicked, continued = self.play(
            {"get_shell_config": [ok(shell_config([INTL], None))], "choose_region": [ok()],
             "probe_workbench": [ok()], "open_workbench": [ok()]},
            [click_region(1), CLICK_GO])
        self.assertScreen(first, "picker")
        self.assertEqual(self.regions(first), [("International", "Global data centers", "false")])
        self.assertEqual(first["regions"][0]["tag"], "button")
        self.assertEqual(first["regions"][0]["type"], "button")
        self.assertEqual(first["regions"][0]["class"], "region")
        self.assertTrue(first["continue_disabled"])
        self.assertEqual(first["calls"], [GET])

        self.assertScreen(clicked, "picker")
        self.assertEqual(self.regions(clicked), [("International", "Global data centers", "true")])
        self.assertFalse(clicked["continue_disabled"])
        self.assertEqual(clicked["calls"], [GET])

        self.assertScreen(continued, "loading")
        self.assertEqual(continued["calls"],
                         [GET, call("choose_region", {"region": "intl"}), PROBE, OPEN])

    def test_click_marks_only_that_region(self):
        first, one, two = self.play(
            {"get_shell_config": [ok(shell_config([INTL, CN], "intl"))]},
            [click_region(2), click_region(1)], query="?pick=1")
        self.assertEqual([r["pressed"] for r in first["regions"]], ["true", "false"])
        self.assertEqual([r["pressed"] for r in one["regions"]], ["false", "true"])
        self.assertEqual([r["pressed"] for r in two["regions"]], ["true", "false"])
        self.assertEqual(two["calls"], [GET])

    def test_marked_at_start(self):
        # (region, default_region) -> pressed per region [intl, cn]
        cases = [
            ("cn", None, ["false", "true"]),
            (None, "cn", ["false", "true"]),
            ("", "cn", ["false", "true"]),
            (None, "", ["false", "false"]),
            ("intl", "cn", ["true", "false"]),
        ]
        for region, default, pressed in cases:
            with self.subTest(region=region, default=default):
                snap, = self.play({"get_shell_config": [
                    ok(shell_config([INTL, CN], region, default_region=default))]}, query="?pick=1")
                self.assertScreen(snap, "picker")
                self.assertEqual([r["pressed"] for r in snap["regions"]], pressed)
                self.assertEqual(snap["continue_disabled"], "true" not in pressed)

    def test_continue_with_nothing_selected_does_nothing(self):
        _, after = self.play({"get_shell_config": [ok(shell_config([INTL, CN], None))]}, [CLICK_GO])
        self.assertScreen(after, "picker")
        self.assertEqual(after["calls"], [GET])

    def test_choose_region_rejected_then_accepted(self):
        _, picked, rejected, accepted = self.play(
            {"get_shell_config": [ok(shell_config([INTL, CN], "intl"))],
             "choose_region": [err("write failed"), ok()], "probe_workbench": [ok()],
             "open_workbench": [ok()]},
            [click_region(2), CLICK_GO, CLICK_GO], query="?pick=1")
        self.assertScreen(rejected, "picker")
        self.assertEqual(rejected["regions"], picked["regions"])
        self.assertEqual([r["pressed"] for r in rejected["regions"]], ["false", "true"])
        self.assertFalse(rejected["continue_disabled"])
        self.assertEqual(rejected["texts"], EN)
        self.assertEqual(rejected["calls"], [GET, call("choose_region", {"region": "cn"})])
        self.assertScreen(accepted, "loading")
        self.assertEqual(accepted["calls"][2:], [call("choose_region", {"region": "cn"}), PROBE, OPEN])

    def test_region_without_label_shows_id_and_url(self):
        eu = {"id": "eu", "url": "https://eu.example.com"}
        snap, = self.play({"get_shell_config": [ok(shell_config([eu, CN], None))]})
        self.assertEqual(self.regions(snap), [("eu", "https://eu.example.com", "false"),
                                              ("Mainland China", "Data centers in mainland China", "false")])


class OfflineTest(PageCase):
    def test_probe_or_open_fails(self):
        # (regions, answers of probe and open) -> offline, change region shown?
        cases = [
            ([INTL], {"probe_workbench": [err("timed out")]}, False),
            ([INTL, CN], {"probe_workbench": [err("timed out")]}, True),
            ([INTL], {"probe_workbench": [ok()], "open_workbench": [err("main window missing")]}, False),
            ([INTL, CN], {"probe_workbench": [ok()], "open_workbench": [err("x")]}, True),
        ]
        for regions, answers, change in cases:
            with self.subTest(regions=len(regions), answers=answers):
                bridge = {"get_shell_config": [ok(shell_config(regions, "intl"))]}
                bridge.update(answers)
                snap, = self.play(bridge)
                self.assertScreen(snap, "offline")
                self.assertEqual(snap["change_region_hidden"], not change)
                self.assertEqual(snap["change_region_displayed"], change)
                self.assertEqual(snap["texts"], EN)
                self.assertNotIn("timed out", json.dumps(snap["texts"]))

    def test_retry_and_online_probe_again(self):
        for trigger in (CLICK_RETRY, ONLINE):
            with self.subTest(trigger=trigger):
                offline, again = self.play(
                    {"get_shell_config": [ok(shell_config([INTL], "intl"))],
                     "probe_workbench": [err("refused"), ok()], "open_workbench": [ok()]},
                    [trigger])
                self.assertScreen(offline, "offline")
                self.assertScreen(again, "loading")
                self.assertEqual(again["calls"], [GET, PROBE, PROBE, OPEN])

    def test_retry_fails_again(self):
        _, _, again = self.play({"get_shell_config": [ok(shell_config([INTL, CN], "cn"))],
                                 "probe_workbench": [err("a"), err("b")]},
                                [CLICK_RETRY, advance(RETRY_MIN_MS)])
        self.assertScreen(again, "offline")
        self.assertFalse(again["change_region_hidden"])
        self.assertEqual(again["calls"], [GET, PROBE, PROBE])

    def test_an_instant_failure_after_retry_keeps_connecting_up_for_the_minimum(self):
        # (what fails, regions, bridge, calls once the retry has failed too), for Retry and for
        # the "online" event alike.
        failures = [
            ("probe", [INTL], {"get_shell_config": [ok(shell_config([INTL], "intl"))],
                               "probe_workbench": [err("a"), err("b")]},
             [GET, PROBE, PROBE]),
            ("open", [INTL, CN], {"get_shell_config": [ok(shell_config([INTL, CN], "intl"))],
                                  "probe_workbench": [ok(), ok()],
                                  "open_workbench": [err("a"), err("b")]},
             [GET, PROBE, OPEN, PROBE, OPEN]),
            ("configuration", [], {"get_shell_config": [err("a"), err("b")]}, [GET, GET]),
        ]
        for trigger in (CLICK_RETRY, ONLINE):
            for what, regions, bridge, calls in failures:
                with self.subTest(trigger=trigger, fails=what):
                    first, retried, almost, back = self.play(
                        bridge, [trigger, advance(RETRY_MIN_MS - 1), advance(1)])
                    # The first failure, at start, is shown at once.
                    self.assertScreen(first, "offline")
                    self.assertEqual(first["timers"], [])
                    # The second has come back too, yet "Connecting…" stays up.
                    self.assertEqual(retried["calls"], calls)
                    for snap, left in ((retried, RETRY_MIN_MS), (almost, 1)):
                        self.assertScreen(snap, "loading")
                        self.assertEqual(snap["texts"]["loading-title"], "Connecting\u2026")
                        self.assertEqual(snap["timers"], [left])
                    self.assertScreen(back, "offline")
                    self.assertEqual(back["timers"], [])
                    self.assertEqual(back["change_region_hidden"], len(regions) < 2)
                    self.assertEqual(back["calls"], retried["calls"])

    def test_change_region_opens_picker_with_current_marked(self):
        _, picker = self.play({"get_shell_config": [ok(shell_config([INTL, CN], "cn"))],
                               "probe_workbench": [err("refused")]}, [CLICK_CHANGE])
        self.assertScreen(picker, "picker")
        self.assertEqual([r["pressed"] for r in picker["regions"]], ["false", "true"])
        self.assertFalse(picker["continue_disabled"])
        self.assertEqual(picker["calls"], [GET, PROBE])

    def test_online_ignored_on_picker_and_loading(self):
        # The picker: nothing selected, then "online".
        picker, after = self.play({"get_shell_config": [ok(shell_config([INTL, CN], None))]},
                                  [ONLINE])
        self.assertScreen(after, "picker")
        self.assertEqual(after["calls"], [GET])
        self.assertEqual(after["regions"], picker["regions"])
        # Loading, with the probe still under way (it never answers here).
        _, after = self.play({"get_shell_config": [ok(shell_config([INTL], "intl"))]}, [ONLINE])
        self.assertScreen(after, "loading")
        self.assertEqual(after["calls"], [GET, PROBE])


class DamagedTest(PageCase):
    def test_a_missing_bridge_shows_the_damaged_card_in_both_languages(self):
        # Retry has no place there and the "online" event changes nothing: no call can ever
        # be answered.
        snap, after = self.play({"get_shell_config": [err(BRIDGE_UNAVAILABLE)]}, [ONLINE])
        for shown in (snap, after):
            self.assertScreen(shown, "damaged")
            self.assertEqual(shown["texts"], EN)
            self.assertEqual(shown["lang"], "en")
            self.assertEqual(shown["calls"], [GET])
            self.assertEqual(shown["timers"], [])

    def test_only_that_failure_means_damage(self):
        for text in ("boom", BRIDGE_UNAVAILABLE + " ", BRIDGE_UNAVAILABLE.upper()):
            with self.subTest(text=text):
                snap, = self.play({"get_shell_config": [err(text)]})
                self.assertScreen(snap, "offline")


class LanguageTest(PageCase):
    def test_chinese_system(self):
        picker, = self.play({"get_shell_config": [ok(shell_config([INTL, CN], None, zh=True))]})
        self.assertEqual(picker["lang"], "zh-CN")
        self.assertEqual(picker["texts"], ZH)
        self.assertEqual(self.regions(picker), [("国际区", "海外数据中心", "false"),
                                                ("中国大陆", "中国大陆数据中心", "false")])

    def test_chinese_offline(self):
        offline, = self.play({"get_shell_config": [ok(shell_config([INTL, CN], "intl", zh=True))],
                              "probe_workbench": [err("x")]})
        self.assertScreen(offline, "offline")
        self.assertEqual(offline["texts"], ZH)
        self.assertTrue(offline["change_region_displayed"])

    def test_zh_must_be_true(self):
        snap, = self.play({"get_shell_config": [ok(shell_config([INTL], None, zh="yes"))]})
        self.assertEqual(snap["lang"], "en")
        self.assertEqual(snap["texts"], EN)


class StyleTest(PageCase):
    def test_light_and_dark(self):
        cases = [
            (False, "#f7f8fa", "rgb(247, 248, 250)", "rgb(31, 36, 48)", "rgb(255, 255, 255)"),
            (True, "#15171c", "rgb(21, 23, 28)", "rgb(232, 234, 237)", "rgb(30, 33, 40)"),
        ]
        for dark, bg, body, fg, card in cases:
            with self.subTest(dark=dark):
                first, clicked = self.play({"get_shell_config": [ok(shell_config([INTL, CN], None))]},
                                           [click_region(2)], dark=dark)
                style = first["style"]
                self.assertEqual(style["bg"], bg)
                self.assertEqual(style["body_background"], body)
                self.assertEqual(style["body_color"], fg)
                self.assertEqual(style["card_background"], card)
                self.assertEqual(style["logo_background"], "rgb(255, 107, 53)")
                self.assertEqual(style["font_size"], "14px")
                self.assertEqual(style["card_width"], 420)
                self.assertEqual(style["spinner_animation"], ["0.8s", "linear", "infinite"])
                self.assertEqual(style["continue_opacity"], "0.5")
                self.assertEqual(clicked["style"]["continue_opacity"], "1")
                borders = [r["border"] for r in clicked["regions"]]
                self.assertEqual(borders[1], "rgb(255, 107, 53)")
                self.assertNotEqual(borders[0], borders[1])

    def test_card_shrinks_with_narrow_window(self):
        snap, = self.play({}, width=400, height=600)
        self.assertEqual(snap["style"]["card_width"], 400 - 32)


def take_screenshots(directory):
    directory = pathlib.Path(directory)
    directory.mkdir(parents=True, exist_ok=True)
    two = shell_config([INTL, CN], "intl")
    for dark in (False, True):
        name = "dark" if dark else "light"
        Harness.run({"bridge": {"get_shell_config": [ok(two)]},
                     "steps": [{"screenshot": str(directory / ("loading-%s.png" % name))}]}, dark)
        Harness.run({"query": "?pick=1", "bridge": {"get_shell_config": [ok(two)]},
                     "steps": [{"screenshot": str(directory / ("picker-%s.png" % name))}]}, dark)
        Harness.run({"bridge": {"get_shell_config": [ok(two)], "probe_workbench": [err("x")]},
                     "steps": [{"screenshot": str(directory / ("offline-%s.png" % name))}]}, dark)
        Harness.run({"bridge": {"get_shell_config": [err(BRIDGE_UNAVAILABLE)]},
                     "steps": [{"screenshot": str(directory / ("damaged-%s.png" % name))}]}, dark)


def use_private_display():
    """Starts a private X server and points DISPLAY at it; it is stopped when this process ends."""
    try:
        server, display = start_xvfb()
    except RuntimeError as e:
        sys.exit(str(e))

    def stop():
        Harness.stop_all()  # before their X server goes
        server.terminate()
        server.wait()

    atexit.register(stop)
    os.environ["DISPLAY"] = display


if __name__ == "__main__":
    if not HARNESS:
        sys.exit("QUILLET_PAGE_HARNESS is not set")
    os.environ.setdefault("LIBGL_ALWAYS_SOFTWARE", "1")
    if not os.environ.get("DISPLAY"):
        use_private_display()
    if len(sys.argv) == 3 and sys.argv[1] == "--screenshots":
        take_screenshots(sys.argv[2])
        sys.exit(0)
    unittest.main(verbosity=2)
