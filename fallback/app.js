(function () {
  "use strict";

  var TEXT = {
    en: {
      loading: "Connecting\u2026",
      pickerTitle: "Choose your region",
      pickerSub: "Pick the data region of your QUILLET account.",
      go: "Continue",
      offlineTitle: "Can't reach QUILLET",
      offlineSub: "Check your network connection, then try again.",
      retry: "Retry",
      change: "Change region"
    },
    zh: {
      loading: "正在连接\u2026",
      pickerTitle: "选择区域",
      pickerSub: "请选择你的 QUILLET 账号所在的数据区域。",
      go: "继续",
      offlineTitle: "无法连接 QUILLET",
      offlineSub: "请检查网络连接后重试。",
      retry: "重试",
      change: "切换区域"
    }
  };

  var LABELS = {
    en: {
      intl: ["International", "Global data centers"],
      cn: ["Mainland China", "Data centers in mainland China"]
    },
    zh: {
      intl: ["国际区", "海外数据中心"],
      cn: ["中国大陆", "中国大陆数据中心"]
    }
  };

  // What every command fails with when the program cannot find its web extension: no command
  // will ever answer, so the page says, in both languages since the language flag cannot be
  // asked for, that the installation is damaged.
  var BRIDGE_UNAVAILABLE = "desktop bridge unavailable: the program's web extension did not load " +
    "(the installation is damaged)";

  // Retry and the "online" event keep the loading screen up for at least this long, so that a
  // failure that comes back at once still shows that the page tried again.
  var RETRY_MIN_MS = 500;

  var config = null;
  var t = TEXT.en;
  var labels = LABELS.en;
  var selected = null;
  var hold = null; // the latest retry's minimum: { passed, then }

  function $(id) {
    return document.getElementById(id);
  }

  // A bridge that throws ends in a rejected call too.
  function invoke(command, args) {
    return new Promise(function (resolve) {
      resolve(window.desktopBridge.invoke(command, args));
    });
  }

  function isSet(value) {
    return typeof value === "string" && value !== "";
  }

  function regions() {
    return config && Array.isArray(config.regions) ? config.regions : [];
  }

  function show(name) {
    ["loading", "picker", "offline", "damaged"].forEach(function (id) {
      $(id).hidden = id !== name;
    });
  }

  function applyText() {
    document.documentElement.lang = config && config.zh === true ? "zh-CN" : "en";
    $("loading-title").textContent = t.loading;
    $("picker-title").textContent = t.pickerTitle;
    $("picker-sub").textContent = t.pickerSub;
    $("picker-go").textContent = t.go;
    $("offline-title").textContent = t.offlineTitle;
    $("offline-sub").textContent = t.offlineSub;
    $("retry").textContent = t.retry;
    $("change-region").textContent = t.change;
  }

  function holdLoading() {
    var mine = { passed: false, then: null };
    hold = mine;
    setTimeout(function () {
      mine.passed = true;
      var then = mine.then;
      mine.then = null;
      if (then) then();
    }, RETRY_MIN_MS);
  }

  // The offline screen, once what is left of the latest retry's minimum has passed.
  function showOffline(prepare) {
    function apply() {
      if (prepare) prepare();
      show("offline");
    }
    if (hold && !hold.passed) hold.then = apply;
    else apply();
  }

  function currentUrl() {
    if (!config || config.region == null) return null;
    var list = regions();
    for (var i = 0; i < list.length; i++) {
      if (list[i].id === config.region) return list[i].url;
    }
    return null;
  }

  function connect() {
    if (currentUrl() == null) return renderPicker();
    show("loading");
    invoke("probe_workbench", {})
      .then(function () {
        return invoke("open_workbench", {});
      })
      .then(null, function () {
        showOffline(function () {
          $("change-region").hidden = regions().length < 2;
        });
      });
  }

  function renderPicker() {
    var list = $("regions");
    list.textContent = "";
    selected = isSet(config.region) ? config.region
      : isSet(config.default_region) ? config.default_region : null;

    regions().forEach(function (region) {
      var label = Object.prototype.hasOwnProperty.call(labels, region.id)
        ? labels[region.id] : [String(region.id), String(region.url)];
      var button = document.createElement("button");
      var small = document.createElement("small");
      button.type = "button";
      button.className = "region";
      button.setAttribute("aria-pressed", String(region.id === selected));
      button.textContent = label[0];
      small.textContent = label[1];
      button.appendChild(small);
      button.addEventListener("click", function () {
        selected = region.id;
        Array.prototype.forEach.call(list.children, function (other) {
          other.setAttribute("aria-pressed", String(other === button));
        });
        $("picker-go").disabled = false;
      });
      list.appendChild(button);
    });

    $("picker-go").disabled = selected === null;
    show("picker");
  }

  function start() {
    show("loading");
    invoke("get_shell_config", {}).then(function (answer) {
      config = answer;
      t = config.zh === true ? TEXT.zh : TEXT.en;
      labels = config.zh === true ? LABELS.zh : LABELS.en;
      applyText();
      var pick = new URLSearchParams(location.search).get("pick");
      if (pick === "1" && regions().length > 1) renderPicker();
      else connect();
    }, function (error) {
      if (error === BRIDGE_UNAVAILABLE) show("damaged");
      else showOffline();
    });
  }

  // With no configuration yet, there is nothing to connect to: ask for it again.
  function resume() {
    holdLoading();
    if (config === null) start();
    else connect();
  }

  $("picker-go").addEventListener("click", function () {
    if (selected === null) return;
    var choice = selected;
    invoke("choose_region", { region: choice }).then(function () {
      config.region = choice;
      connect();
    }, function () {});
  });

  $("retry").addEventListener("click", resume);

  $("change-region").addEventListener("click", function () {
    renderPicker();
  });

  window.addEventListener("online", function () {
    if (!$("offline").hidden) resume();
  });

  start();
})();
