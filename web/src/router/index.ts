import { createRouter, createWebHashHistory } from 'vue-router'
import LoginView from '@/views/login/LoginView.vue'
import MainAppView from '@/views/main/MainAppView.vue'
import FloatBallView from '@/views/float/FloatBallView.vue'

const router = createRouter({
  history: createWebHashHistory(),
  routes: [
    { path: '/', name: 'Login', component: LoginView },
    { path: '/mainApp', name: 'MainApp', component: MainAppView },
    { path: '/float', name: 'float', component: FloatBallView },
  ],
})

router.beforeEach(() => true)

export default router
